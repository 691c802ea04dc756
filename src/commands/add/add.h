#pragma once
#include <cstdint>
#include <string>

#include "platform/files/io_result.h"

namespace vyko {

struct AddSession;

/// The C command: adds every file matching parameter 2 to the archive parameter 3.
/// Returns 0; every failure ends the program inside.
std::uint16_t PROCESSCOMPRESS();

/// Appends CDIR + CINPUTFILE to the archive COUTPUTFILE as one entry. Returns 0 when
/// added, 999 when the archive lacks the signature, else the error number of opening the
/// input. Other failures end the program (the archive cut back to its complete entries).
/// The command itself adds through add_one_file; this form serves the tests.
[[nodiscard]] std::uint16_t COMPRESSONEFILE(const std::string& CINPUTFILE,
                                            const std::string& COUTPUTFILE, const std::string& CDIR,
                                            std::uint16_t CUSERINFO);
/// COMPRESSONEFILE as one file of a run of the add command: `host_name` is the file's name
/// on the host (the DOS name CINPUTFILE may have lost an accent); the run's lock, chain
/// check and streams made ahead are in `session`. When the input cannot be opened, its
/// failure with the host's reason is in `input_failure`, for the caller to report.
[[nodiscard]] std::uint16_t add_one_file(const std::string& CINPUTFILE,
                                         const std::string& host_name,
                                         const std::string& COUTPUTFILE, const std::string& CDIR,
                                         std::uint16_t CUSERINFO, AddSession& session,
                                         platform::IoFailure& input_failure);

}  // namespace vyko
