#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "archive/file_header.h"
#include "platform/files/files.h"

// The chain of headers walked to wherever it ends, with the reason it ends there: the
// readers' walk (header_walk.h) ends the program at damage, the add's check
// (add/append_point.h) tells an unfinished entry from damage, the tools report it and go on.
namespace vyko {

/// How a walk finds the next header: the list steps the header's own HEADERSIZE, every
/// other walk the fixed 122 bytes; both add COMPFILESIZE.
enum class HeaderStep { stated_size, fixed_size };

/// Called for each header with a valid signature, with the position of that header.
using HeaderVisitor = std::function<void(const FILEHEADER& FILEHDR, std::int64_t CURLOC)>;

enum class ChainEnd {
  end_of_file,   // the last entry ends exactly at the end of the file
  cut_header,    // 1 to 121 bytes after the last entry: a header cut off
  no_signature,  // a header without the signature
  bad_step,      // a header whose step does not move past it (or leaves the 32-bit range)
  read_error,    // a read or seek failed (its I/O result is left pending)
};

struct ChainStop {
  ChainEnd what = ChainEnd::end_of_file;
  std::int64_t at = 0;     // where the walk stopped: the header it could not take, or past
                           // the end of the file when the last entry's data runs past it
  std::int64_t last = -1;  // the position of the last header visited, -1 when none
};

/// Walks the archive open in `f` from offset `from` (0, but for an archive behind a prefix,
/// which the tools read): reads each 122-byte header where it is (positioned reads: the
/// file's position is the visitor's), hands one with the signature to `visit` with its
/// position, then steps to the next. Returns where and why the walk stopped; a header
/// without the signature is not visited, one whose step is bad is. Never ends the program.
ChainStop walk_chain(platform::FileVar& f, HeaderStep step, const HeaderVisitor& visit,
                     std::int64_t from = 0);

/// What stopped a walk, in words ("no signature at offset 1234"): the one set of words for
/// a ChainEnd, the same in every command; empty for a chain that ends exactly at the end
/// of a file of `archive_size` bytes.
std::string chain_words(const ChainStop& stop, std::int64_t archive_size);
/// The offset chain_words speaks of: the header where the walk stopped, or the entry whose
/// data runs past the end.
std::int64_t chain_damage_offset(const ChainStop& stop, std::int64_t archive_size);

/// For the list, which steps by HEADERSIZE: true when the entry whose data begins at
/// `data_pos` and takes `data_bytes` bytes runs past the end of an archive of
/// `archive_size` bytes, after a notice on standard error naming the entry and saying how
/// much of it is there.
bool report_cut_entry(const FILEHEADER& FILEHDR, std::int64_t data_pos, std::int64_t data_bytes,
                      std::int64_t archive_size);

}  // namespace vyko
