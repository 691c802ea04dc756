#pragma once
#include <cstdint>

#include "archive/file_header.h"
#include "platform/files/files.h"

// The restore of one entry's data from the archive into an open file: the one restore the
// extract command and the tools share, whatever the output is (a file, standard output,
// or none, for a check).
namespace vyko {

struct RestoredData {
  std::uint16_t R = 0;    // the engine's result for a compressed entry, else $FFFF
  std::uint16_t crc = 0;  // CRC-16 of the bytes restored
  std::int64_t size = 0;  // bytes restored
  bool failed = false;    // a read or write failed (with `quiet_failure` only)
};

/// Restores the data of the entry FILEHDR whose header is at CURLOC in `archive` into `out`
/// at its current position: a compressed entry through the engine (into RETURNR), a
/// stored one by copying its ORIGFILESIZE bytes (fewer where the archive ends). The caller
/// has checked the type (0 or 1) and that the data starts within 32-bit offsets. An
/// engine failure returns its R (its message written). A failed copy ends the program
/// through CHECKIO, a short write as a full disk; with `quiet_failure` it sets `failed`
/// instead (the I/O result left pending), and so does an engine failure, whose report then
/// goes to standard error.
RestoredData restore_data(platform::FileVar& archive, platform::FileVar& out,
                          const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                          bool quiet_failure = false);

/// restore_data with `quiet_failure` into nothing: the bytes are counted and their CRC
/// taken, nothing is written (the engine's discard output, or reads alone when stored).
RestoredData check_data(platform::FileVar& archive, const FILEHEADER& FILEHDR, std::int64_t CURLOC);

}  // namespace vyko
