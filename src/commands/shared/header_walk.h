#pragma once
#include <cstdint>
#include <functional>

#include "archive/file_header.h"

// The one walk over an archive's chain of headers, shared by the list and extract
// commands; they differ only in how far they step from one header to the next.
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

/// Writes the corrupted-archive message and ends the program with exit code 1.
[[noreturn]] void end_corrupted_archive();

}  // namespace vyko
