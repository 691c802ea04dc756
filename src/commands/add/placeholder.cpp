/*
 * Builds the placeholder header for a position and recognizes one by rebuilding it for the same
 * position and comparing every byte, so both directions share one layout.
 */
#include "commands/add/placeholder.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "archive/little_endian.h"

namespace vyko {
namespace {

inline constexpr std::string_view kTag = "vyko placeholder";
inline constexpr std::size_t kTagAt = 4;
inline constexpr std::size_t kPositionAt = kTagAt + kTag.size();
// The tag must leave the signature bytes zero, and the position must fit: 20 + 4 <= 122.
static_assert(kTagAt >= VALIDSIG.size() && kPositionAt + 4 <= kHeaderBytes);

}  // namespace

std::array<std::uint8_t, kHeaderBytes> placeholder_at(std::int64_t pos) {
  std::array<std::uint8_t, kHeaderBytes> bytes{};
  std::copy(kTag.begin(), kTag.end(), bytes.begin() + kTagAt);
  store_le<std::int32_t>(bytes.data() + kPositionAt, static_cast<std::int32_t>(pos));
  return bytes;
}

Placeholder placeholder_kind(const std::array<std::uint8_t, kHeaderBytes>& bytes,
                             std::int64_t pos) {
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
    return Placeholder::zeros;
  }
  // Checked before the rebuild, which narrows pos to 32 bits: 4294967301 would become 5 and match
  // a mark naming 5.
  const bool in_range = pos >= 0 && pos <= std::numeric_limits<std::int32_t>::max();
  return in_range && bytes == placeholder_at(pos) ? Placeholder::marked : Placeholder::none;
}

}  // namespace vyko
