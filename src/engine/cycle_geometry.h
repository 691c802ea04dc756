#pragma once
#include <cstdint>

// Where the codes of a stream stand (at LZWBITS 13). The width of a code depends only on
// its place in its cycle, so a full cycle (7935 data codes, then CLEARCODE at 13 bits) is
// always 96516 bits long, and in a stream of this writer cycle k (from 0) begins at
// cycle_start_bit(k), known before anything is decoded.
namespace vyko {

/// Data codes of a full cycle: FREECODE runs from 258 up to 8192.
inline constexpr std::uint32_t kCycleCodes = 7935;
/// Bits of a full cycle: its data codes and the CLEARCODE after them.
inline constexpr std::uint64_t kCycleBits = 96516;
/// The stream's first code, CLEARCODE, is 9 bits wide: cycle 0 begins behind it.
inline constexpr std::uint64_t kFirstCycleBit = 9;

/// The width of the data code that follows n data codes of a cycle (n = 7935: the
/// CLEARCODE of a full cycle). The decoder widens as soon as FREECODE (257 + n, from the
/// second code on) reaches 2^width.
constexpr unsigned cycle_code_width(std::uint32_t n) {
  return n < 255 ? 9 : n < 767 ? 10 : n < 1791 ? 11 : n < 3839 ? 12 : 13;
}

/// The bit, from the cycle's first, at which the code after n data codes begins.
constexpr std::uint64_t cycle_code_bit(std::uint32_t n) {
  constexpr std::uint32_t from[] = {0, 255, 767, 1791, 3839};
  std::uint64_t bit = 0;
  for (unsigned i = 0; i < 5; ++i) {
    if (n <= from[i]) break;
    const std::uint32_t to = i + 1 < 5 ? from[i + 1] : 0xFFFFFFFFu;
    bit += static_cast<std::uint64_t>((n < to ? n : to) - from[i]) * (9 + i);
  }
  return bit;
}

/// The first bit of cycle k of a stream whose cycles are all full before it.
constexpr std::uint64_t cycle_start_bit(std::uint64_t k) {
  return kFirstCycleBit + k * kCycleBits;
}

static_assert(cycle_code_bit(kCycleCodes) + cycle_code_width(kCycleCodes) == kCycleBits);
static_assert(cycle_code_bit(255) == 255 * 9 && cycle_code_width(255) == 10);

}  // namespace vyko
