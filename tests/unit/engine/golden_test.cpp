#include <gtest/gtest.h>

#include <string>

#include "engine/crc16.h"
#include "unit/engine/engine_io.h"

namespace vyko::test {
namespace {

std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string r;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!r.empty()) r += ' ';
    r += digits[c >> 4];
    r += digits[c & 15];
  }
  return r;
}

struct Golden {
  const char* desc;
  std::string input;   // what COMPRESSFILE reads
  const char* stream;  // what it writes, and what DECOMPRESSFILE reads
  std::string restored;
  std::uint16_t crc;
};

// The worked examples of the stream format, in both directions. The empty input's stream
// restores one zero byte: it cannot stand for an empty file.
const Golden kGolden[] = {
    {"empty", "", "00 01 04 04", std::string(1, '\0'), 0x0000},
    {"a", "a", "00 C3 04 04", "a", 0x7C87},
    {"abab", "abab", "00 C3 88 11 18 10", "abab", 0xAE92},
    {"aaaa, code equal to FREECODE", "aaaa", "00 C3 08 0C 13 10", "aaaa", 0xC7A1},
    {"abababab, code equal to FREECODE", "abababab", "00 C3 88 11 48 50 4C 40", "abababab", 0xF0E7},
};

TEST(EngineGolden, WorkedExamplesBothWays) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.desc);
    EngineRun c = compress_bytes(g.input);
    ASSERT_EQ(c.result, kEngineOk);
    EXPECT_EQ(hex(c.out), g.stream);
    EXPECT_EQ(c.rec.FILESIZE, static_cast<std::int32_t>(c.out.size()));
    EXPECT_EQ(c.rec.FILECRC, crc16_update(0, reinterpret_cast<const std::uint8_t*>(g.input.data()),
                                          g.input.size()));
    if (g.input == g.restored) {
      EXPECT_EQ(c.rec.FILECRC, g.crc);
    }
    EXPECT_TRUE(c.text.empty());

    EngineRun d = decompress_bytes(c.out);
    ASSERT_EQ(d.result, kEngineOk);
    EXPECT_EQ(d.out, g.restored);
    EXPECT_EQ(d.rec.FILESIZE, static_cast<std::int32_t>(g.restored.size()));
    EXPECT_EQ(d.rec.FILECRC, g.crc);
  }
}

TEST(EngineGolden, CrcIsXmodem) {
  const std::string check = "123456789";
  auto crc_of = [](const std::string& s) {
    return crc16_update(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(crc_of(check), 0x31C3);
  // Feeding a long input in uneven pieces gives the same register as in one piece.
  std::string long_input;
  for (int i = 0; i < 1000; ++i) long_input += static_cast<char>((i * 7919) >> 3);
  std::uint16_t pieces = 0;
  for (std::size_t at = 0, step = 1; at < long_input.size(); at += step, step = step * 3 % 37 + 1) {
    std::size_t n = std::min(step, long_input.size() - at);
    pieces = crc16_update(pieces, reinterpret_cast<const std::uint8_t*>(long_input.data() + at), n);
  }
  std::uint16_t bytewise = 0;
  for (const char ch : long_input) {  // the one-byte definition, bit by bit
    const auto c = static_cast<unsigned char>(ch);
    bytewise ^= static_cast<std::uint16_t>(c << 8);
    for (int b = 0; b < 8; ++b)
      bytewise = static_cast<std::uint16_t>((bytewise & 0x8000) ? (bytewise << 1) ^ 0x1021
                                                                : bytewise << 1);
  }
  EXPECT_EQ(crc_of(long_input), bytewise);
  EXPECT_EQ(pieces, bytewise);
}

}  // namespace
}  // namespace vyko::test
