#pragma once
#include <cstdint>
#include <optional>

#include "platform/files/files.h"
#include "platform/files/io_result.h"

// An archive behind a prefix (a disk image, a mail header, a self-extracting stub): where
// in a file that does not begin with the signature a chain of entries begins.
namespace vyko {

/// How far into the file the tools look for an archive behind a prefix: a chain must begin
/// within its first MiB.
inline constexpr std::int64_t kPrefixSearchBytes = std::int64_t{1} << 20;

struct ArchiveStart {
  std::optional<std::int64_t> at;         // where the chain begins
  std::optional<std::int64_t> signature;  // else: where the first signature stands, if any
  platform::IoFailure failed;             // a read that failed (result 0: none)
};

/// Searches the file open in `f` (`size` bytes) for the first offset below
/// kPrefixSearchBytes where a chain of at least one complete entry begins: a header with
/// the signature that every reader passes (a known header type and method, sizes that
/// agree, a header size of 122, its data within the file) and whose step leads exactly to
/// the end of the file or to another whole header with the signature. Its data is not
/// decoded here: the command judges it as any entry's. When there is none, the first
/// signature anywhere in the file, for the hint that --salvage searches the whole file.
/// Reads the first MiB once, then, only when nothing was found there, the rest a MiB at a
/// time. Never ends the program; leaves nothing pending.
ArchiveStart find_archive_start(platform::FileVar& f, std::int64_t size);

}  // namespace vyko
