#pragma once
#include <string>

#include "platform/files/io_result.h"

// A whole input read at once: standard input, or a file a user names (a list of names, say),
// a pipe or a FIFO as well as a regular file.
namespace vyko::platform {

/// Reads standard input to its end into `out`. Returns no failure, or the failed read with
/// the host's reason. Leaves nothing pending.
IoFailure read_standard_input(std::string& out);
/// Reads the file `path` (resolved as every name is) to its end into `out`; a FIFO is read
/// once a writer has opened it. Returns no failure, or the failure with the host's reason
/// (the DOS error 2 or 3: no such file; 5 for a directory). Leaves nothing pending.
IoFailure read_whole_file(const std::string& path, std::string& out);

}  // namespace vyko::platform
