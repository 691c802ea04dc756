#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "archive/file_header.h"
#include "platform/files/files.h"

// The walks over an archive's chain of headers: the readers' walk, shared by the list and
// extract commands (they differ only in how far they step from one header to the next),
// and the add's check of the whole chain before it appends. Both go through walk_chain
// (chain_walk.h), which the tools use as it is.
namespace vyko {

/// How a reader finds the next header: the list steps the header's own HEADERSIZE, the
/// extract command the fixed 122 bytes; both add COMPFILESIZE.
enum class HeaderStep { stated_size, fixed_size };

/// Called for each header with a valid signature, with the position of that header.
using HeaderVisitor = std::function<void(const FILEHEADER& FILEHDR, std::int64_t CURLOC)>;

/// Walks the archive open in INF from its current position (the caller has sought to 0):
/// reads each 122-byte header and hands it to `visit`, then seeks to the next one. Returns
/// at a short header read, the end of the archive. Ends the program with the
/// corrupted-archive message (exit code 1) at a header without the signature or a step
/// that does not move past the header just read; CHECKIO ends it on a failed read or seek.
void walk_headers(HeaderStep step, const HeaderVisitor& visit);

/// Where an add may append to an archive, after one walk of its whole chain.
struct AppendPoint {
  std::int64_t size = 0;            // the file's size when walked
  std::int64_t unfinished_at = -1;  // where an unfinished entry at the end begins, or -1
  std::string damage;               // what breaks the chain ("... at byte N"), empty if none
  bool data_past_end = false;       // the damage is an entry whose data runs past the end
};

/// Walks the chain of the archive open in `f` from byte 0, one read per entry, every
/// header stepped by 122 + COMPFILESIZE as every reader can. A chain that ends at the end
/// of the file is whole. An unfinished entry an add left when it was killed outright (the
/// placeholder of zero bytes with no complete entry anywhere behind it, or a header cut
/// off at the end) is where the next entry goes, once cut away. Anything else is damage:
/// a header without the signature, one whose HEADERSIZE is not 122 (the list could not
/// pass it), an entry whose data runs past the end, a zero header with complete entries
/// behind it. CHECKIO ends the program on a failed read.
AppendPoint find_append_point(platform::FileVar& f);

/// Writes the corrupted-archive message and ends the program with exit code 1.
[[noreturn]] void end_corrupted_archive();

}  // namespace vyko
