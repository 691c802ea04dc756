#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/file_header.h"

// One entry, one verdict: what every command that reads an entry (d, r, the restore's
// helper, --test, --extract, --salvage, and what comes next) decides about it, decided
// here once. check_header judges the header before any data is read; data_verdict judges
// the entry once its data went into a sink. Each verdict has one set of words.
namespace vyko {

enum class Verdict : std::uint8_t {
  sound,  // the header is known and the data restored is what it states
  // The header alone (check_header), in the order they are checked:
  unknown_header_type,  // HEADERTYPE is not kFileHeaderType: no command restores it
  unknown_method,       // COMPRESSTYPE is neither COMPRESSED nor UNCOMPRESSED: none does
  beyond_offsets,       // the data starts beyond the 32-bit offsets of the format and engine
  negative_size,        // ORIGFILESIZE or COMPFILESIZE below 0
  sizes_differ,         // stored, but ORIGFILESIZE and COMPFILESIZE differ
  cut_by_end,           // the data runs past the end of the archive
  // The data (data_verdict), when the header holds none of the above:
  size_error,         // the bytes restored are not ORIGFILESIZE (a stream that ends early
                      // or late, a stored copy the archive cut)
  crc_error,          // their CRC-16 is not FILECRC (stored entries too)
  stream_ends_early,  // compressed, its bytes whole, but its stream ends before its
                      // COMPFILESIZE: the rest of its stated data is not its own (it may
                      // hold the entries behind it)
  read_failure,       // reading the archive failed (the restore stopped)
  output_failure,     // the sink refused the bytes (the restore stopped)
  // The tools' check of an entry (--test), beside the header and the data:
  odd_header_size,  // HEADERSIZE is not 122 (check_header says so beside its verdict)
  unsafe_name,      // FILENAME is not one plain file name: no command restores it
};

/// True for the verdicts no command restores: the entry is skipped (the DOS commands
/// with their messages, the tools with a notice).
bool never_restored(Verdict v);
/// True for the verdicts of a header whose data is damaged but still restored by the
/// commands that restore what is there (d, r, --extract), then judged not whole.
bool damaged_header(Verdict v);

/// True for the verdicts whose restored bytes are what the header states: sound, and a
/// stream that ends before its stored size (its file is placed as a sound one; the entry
/// is reported all the same, for the bytes its stored size hides).
bool data_whole(Verdict v);

/// The verdict on a header, before any data is read.
struct HeaderVerdict {
  Verdict verdict = Verdict::sound;  // the first problem found, in the order above
  bool newer_release = false;        // RELEASELEVEL above PGMRELLVL: restorable, but the DOS
                                     // commands ask first
  bool odd_header_size = false;      // HEADERSIZE is not 122: the restores step 122 bytes
                                     // all the same, the list cannot pass it (--test and
                                     // --json call it damage of the chain)
};

/// Judges the header FILEHDR at CURLOC in an archive of `archive_size` bytes: the header
/// type, the method, where its data lies and how large it says it is. A pure function: a
/// helper thread may call it too.
HeaderVerdict check_header(const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                           std::int64_t archive_size);

/// How many bytes of data the entry FILEHDR takes in the archive from its data on: a
/// compressed one its COMPFILESIZE, a stored one the ORIGFILESIZE bytes it copies.
std::int64_t data_bytes(const FILEHEADER& FILEHDR);

/// What a restore of the data gave: its size and CRC.
struct DataSeen {
  std::int64_t size = 0;
  std::uint16_t crc = 0;
  std::int64_t stream_bytes = -1;  // a compressed entry's stream as the decoder took it, in
                                   // bytes from its data on; -1 when not known (stored)
};

/// The verdict on an entry whose header check_header judged `header` and whose data gave
/// `seen`: the header's damage first, then the size, then the CRC, then where its stream
/// ended (a compressed entry whose stream ends before its COMPFILESIZE).
Verdict data_verdict(const FILEHEADER& FILEHDR, Verdict header, const DataSeen& seen);

/// The short name of `v`, the same in every command and in --json --test: "ok", "crc
/// error", "size error", "data past the end", "unknown method", "unsafe name", ...
std::string_view verdict_name(Verdict v);

/// The words for `v` on the entry FILEHDR at CURLOC of an archive `archive_size` bytes long
/// ("CRC error (1A2B, the header says 3C4D)", "the archive ends inside its data: 10 of its
/// 300 bytes are there"); `seen` what its data gave (for the size and CRC errors and where
/// the stream ended). "ok" for
/// a sound entry. The failures of a restore are said by the failure itself (failure.h).
std::string verdict_words(Verdict v, const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                          std::int64_t archive_size, const DataSeen& seen = {});
/// The words for data of `data_bytes` bytes from `data_pos` on that the end of an archive
/// of `archive_size` bytes cuts.
std::string cut_words(std::int64_t data_pos, std::int64_t data_bytes, std::int64_t archive_size);
/// The words for a header size other than 122.
std::string odd_header_size_words(const FILEHEADER& FILEHDR);

}  // namespace vyko
