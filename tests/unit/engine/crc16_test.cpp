#include "engine/crc16.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/engine/engine_io.h"

// The folding paths (16, 64 and 256 bytes a step, chosen by length and processor) give the
// register of the one-byte definition for every length around their limits, from any
// register.
namespace vyko::test {
namespace {

std::uint16_t bitwise(std::uint16_t crc, const std::string& s) {
  for (const char ch : s) {
    crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(ch) << 8);
    for (int b = 0; b < 8; ++b)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

TEST(Crc16, EveryPathAgreesWithTheDefinition) {
  const std::string data = random_bytes(20000, 61);
  const std::size_t lengths[] = {0,    1,    15,   16,   17,   63,   64,    65,   255,
                                 256,  257,  511,  512,  513,  767,  768,   1023, 1024,
                                 1040, 1279, 4097, 8191, 8192, 8193, 12345, 19999};
  for (std::size_t n : lengths) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      for (std::uint16_t start : {std::uint16_t{0}, std::uint16_t{0xFFFF}, std::uint16_t{0x1D0F}}) {
        const std::string piece = data.substr(offset, n);
        SCOPED_TRACE(testing::Message() << n << " bytes at " << offset << " from " << start);
        EXPECT_EQ(
            crc16_update(start, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()),
            bitwise(start, piece));
      }
    }
  }
}

}  // namespace
}  // namespace vyko::test
