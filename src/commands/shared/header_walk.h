#pragma once
#include "commands/shared/chain_walk.h"

// The readers' walk over an archive's chain of headers, shared by the list and extract
// commands (they differ only in how far they step from one header to the next): walk_chain
// (chain_walk.h), which ends the program at damage. The tools use walk_chain as it is.
namespace vyko {

/// Walks the archive open in `archive` from offset 0: reads each 122-byte header and hands
/// it to `visit`, then steps to the next one. Returns at a short header read, the end of the
/// archive. Ends the program with the corrupted-archive message (exit code 1, where the
/// chain breaks on standard error) at a header without the signature or a step that does
/// not move past the header just read; CHECKIO ends it on a failed read.
void walk_headers(platform::FileVar& archive, HeaderStep step, const HeaderVisitor& visit);

/// Writes the corrupted-archive message and ends the program with exit code 1.
[[noreturn]] void end_corrupted_archive();

}  // namespace vyko
