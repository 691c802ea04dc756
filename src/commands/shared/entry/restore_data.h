#pragma once
#include <cstdint>
#include <optional>

#include "archive/file_header.h"
#include "commands/shared/entry/failure.h"
#include "commands/shared/entry/sinks.h"
#include "commands/shared/entry/verdict.h"
#include "engine/engine.h"
#include "platform/files/files.h"

// The data of one entry from the archive into a sink: the one restore of d, r and the
// tools, whatever the sink.
namespace vyko {

/// What a restore of an entry's data gave.
struct RestoredData {
  RETURNREC record;                // the engine's record: the CRC and count of the bytes
  DataSeen seen;                   // the same (the count in 64 bits), for data_verdict
  std::optional<Failure> failure;  // the restore stopped: the archive could not be read,
                                   // or the sink refused the bytes (its failure)
};

/// Restores the data of the entry FILEHDR whose header is at CURLOC in `archive` into
/// `out`: a compressed entry through the engine (with where its stream ended), a stored one
/// by copying its ORIGFILESIZE bytes (fewer where the archive ends) in kCopyBlock pieces. The
/// caller has judged the header (check_header: a known method, data within the 32-bit offsets). An
/// engine failure writes the engine's message where console text goes, as the engine does. Never
/// ends the program.
RestoredData restore_data(platform::FileVar& archive, const FILEHEADER& FILEHDR,
                          std::int64_t CURLOC, EntrySink& out);

/// The bytes restored ahead of the command (decompress_in_memory gave `made` and `how` for
/// them) handed to `out`, as restore_data would hand them.
RestoredData restore_held(const std::uint8_t* bytes, const RETURNREC& made,
                          const RestoreOutcome& how, EntrySink& out);

}  // namespace vyko
