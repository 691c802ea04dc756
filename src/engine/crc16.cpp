#include "engine/crc16.h"

#include <array>

namespace vyko {
namespace {

inline constexpr std::uint16_t POLY = 0x1021;
inline constexpr int SLICES = 16;

using Table = std::array<std::array<std::uint16_t, 256>, SLICES>;

// SLICE[0] is CRCTABLE: the register after shifting i, placed in the upper byte of a zero
// register, eight times. SLICE[k][i] is the register after i followed by k zero bytes, so
// 16 input bytes fold into the register with 16 independent lookups.
constexpr Table make_tables() {
  Table t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i << 8;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000) ? ((r << 1) ^ POLY) : (r << 1);
    t[0][i] = static_cast<std::uint16_t>(r);
  }
  for (int k = 1; k < SLICES; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned prev = t[static_cast<std::size_t>(k - 1)][i];
      t[static_cast<std::size_t>(k)][i] =
          static_cast<std::uint16_t>((prev << 8) ^ t[0][(prev >> 8) & 0xFF]);
    }
  }
  return t;
}

alignas(64) constinit const Table SLICE = make_tables();

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  unsigned r = crc;
  while (n >= SLICES) {
    // The register enters through the first two bytes of the block.
    unsigned x = 0;
    x ^= SLICE[15][p[0] ^ (r >> 8)];
    x ^= SLICE[14][p[1] ^ (r & 0xFF)];
    x ^= SLICE[13][p[2]];
    x ^= SLICE[12][p[3]];
    x ^= SLICE[11][p[4]];
    x ^= SLICE[10][p[5]];
    x ^= SLICE[9][p[6]];
    x ^= SLICE[8][p[7]];
    x ^= SLICE[7][p[8]];
    x ^= SLICE[6][p[9]];
    x ^= SLICE[5][p[10]];
    x ^= SLICE[4][p[11]];
    x ^= SLICE[3][p[12]];
    x ^= SLICE[2][p[13]];
    x ^= SLICE[1][p[14]];
    x ^= SLICE[0][p[15]];
    r = x;
    p += SLICES;
    n -= SLICES;
  }
  // UPDATECRC, one byte at a time.
  while (n-- > 0) r = ((r << 8) & 0xFFFF) ^ SLICE[0][(r >> 8) ^ *p++];
  return static_cast<std::uint16_t>(r);
}

}  // namespace vyko
