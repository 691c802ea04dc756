#pragma once
#include <array>
#include <cstdint>

#include "archive/file_header.h"

// The placeholder the add writes where an entry's header goes, before the entry's data:
// 4 zero bytes where a header has its signature (so every reader stops there, as at a
// zeroed sector), the tag "vyko placeholder" in bytes 4-19, the placeholder's own position
// in the archive in bytes 20-23 (a little-endian long), zeros to byte 121. The finished
// header is written over it. Its mark tells the unfinished entry of an add that was killed
// from a zeroed sector, and its position tells it from a copy of another archive's
// placeholder in an entry's data (a stored archive), which lies further on than the
// position it names. Earlier versions wrote 122 zero bytes.
namespace vyko {

/// The placeholder of an entry whose header goes at `pos`.
std::array<std::uint8_t, kHeaderBytes> placeholder_at(std::int64_t pos);

/// What 122 bytes found at `pos` of an archive are to the add.
enum class Placeholder : std::uint8_t {
  none,    // neither of the two below (a mark that names another position too)
  zeros,   // 122 zero bytes: an earlier version's placeholder, or a zeroed sector
  marked,  // the placeholder written at `pos`
};
Placeholder placeholder_kind(const std::array<std::uint8_t, kHeaderBytes>& bytes, std::int64_t pos);

}  // namespace vyko
