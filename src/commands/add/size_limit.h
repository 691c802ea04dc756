#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/file_header.h"

// The header keeps sizes and the readers keep positions as signed 32-bit numbers, so an
// entry must lie wholly below 2 GiB: a larger file cannot be described, and an archive
// cannot grow past that point and still be read.
namespace vyko {

inline constexpr std::int64_t kArchivePosLimit = INT32_MAX;  // the last position readers reach

/// True when an entry of at most `data_size` data bytes at `hdrseek` would pass the limit.
inline bool entry_passes_limit(std::int64_t hdrseek, std::int64_t data_size) {
  return hdrseek + static_cast<std::int64_t>(kHeaderBytes) + data_size > kArchivePosLimit;
}
/// True when a file of `size` bytes fits no entry, not even the first of an archive.
inline bool too_large_for_entry(std::int64_t size) {
  return entry_passes_limit(0, size);
}

/// The bell line for a file that is not added because it fits no entry.
std::string too_large_message(std::string_view name);
/// The bell line for a file that is not added because the archive would pass 2 GiB.
std::string archive_full_message(std::string_view name);

}  // namespace vyko
