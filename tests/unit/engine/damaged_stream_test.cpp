/*
 * Feeds malformed, cut and bit-flipped streams to the decoder and checks that it stops with
 * kEngineOk, keeping the bytes restored so far. Broken streams are either packed code by code or
 * made by damaging real compressor output. In each case the size in the record has to match what
 * was written, and the CRC is compared too, except for cut streams.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/crc16.h"
#include "support/sanitizers.h"
#include "unit/engine/engine_io.h"

namespace vyko::test {
namespace {

std::uint16_t crc_of(const std::string& s) {
  return crc16_update(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Packs the pairs as given, without checking that a code or its width is valid at that place,
// which is what lets the rows below break the format.
std::string codes(std::initializer_list<std::pair<std::uint32_t, unsigned>> list) {
  BitWriter bw;
  for (auto [code, width] : list) bw.put(code, width);
  return bw.bytes();
}

// The stream of a full first cycle whose CLEARCODE is replaced by `code`.
std::string full_cycle_then(std::uint32_t code, std::string& restored) {
  std::string src = random_bytes(20000, 21);
  std::string stream;
  BitWriter bw;
  std::string data;
  // A list of 7936 + 3 entries is the leading CLEARCODE, 7935 data codes, the second CLEARCODE,
  // one more data code and ENDCODE. At the smallest such length that last data code is the single
  // byte that brought on the clear.
  for (std::size_t len = 8000; len < src.size(); ++len) {  // smallest input with 7936 codes
    auto list = reference_codes(src.substr(0, len));
    if (list.size() >= 7936 + 3) {
      data = src.substr(0, len);
      for (std::size_t i = 0; i < list.size(); ++i) {
        // Index 0 is skipped because the stream also opens with 256. The replacement keeps the
        // 13-bit width the clear would have had, and nothing follows it, not even ENDCODE.
        if (i > 0 && list[i].first == 256) {  // the clear after 7935 data codes
          bw.put(code, 13);
          break;
        }
        bw.put(list[i].first, list[i].second);
      }
      break;
    }
  }
  restored = decompress_bytes(compress_bytes(data).out).out;  // all of the first cycle
  // The dropped byte belongs to the cycle after the clear, which the damaged stream never reaches.
  restored = restored.substr(0, restored.size() - 1);         // less the last code's byte
  return bw.bytes();
}

struct Damaged {
  const char* desc;
  std::string stream;
  std::string restored;  // the bytes written before decoding stopped
};

TEST(EngineDamagedStream, EndsAsAtEndCodeWithTheBytesSoFar) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  std::string full_restored;
  // This call also fills full_restored, so it has to come before the rows copy that string.
  std::string after_full = full_cycle_then('a', full_restored);
  // After the first data code of a cycle the only new code allowed is 258. So 'a' then 259 stops
  // with "a" written, while 'a', 'b', 258 is good: 258 stands for "ab", which makes "abab".
  const Damaged rows[] = {
      {"empty input", "", ""},
      {"no leading CLEARCODE", codes({{'a', 9}, {'b', 9}, {257, 9}}), ""},
      {"stream ends inside the first code", std::string(1, '\0'), ""},
      {"first code of a cycle above 255", codes({{256, 9}, {300, 9}, {257, 9}}), ""},
      {"CLEARCODE twice", codes({{256, 9}, {256, 9}, {'a', 9}, {257, 9}}), ""},
      {"ENDCODE as the first code of a cycle", codes({{256, 9}, {257, 9}}), ""},
      {"data code above FREECODE", codes({{256, 9}, {'a', 9}, {259, 9}, {'b', 9}}), "a"},
      {"second cycle with a code above FREECODE",
       codes({{256, 9}, {'x', 9}, {256, 9}, {'y', 9}, {'z', 9}, {300, 9}}), "xyz"},
      {"data code when FREECODE has reached TABLELIMIT", after_full, full_restored},
      {"stream cut before ENDCODE", codes({{256, 9}, {'a', 9}, {'b', 9}, {258, 9}}), "abab"},
      {"ENDCODE's padding bits set",
       codes({{256, 9}, {'a', 9}, {'b', 9}, {257, 9}}).substr(0, 4) + "\xFF", "ab"},
  };
  for (const Damaged& row : rows) {
    SCOPED_TRACE(row.desc);
    EngineRun d = decompress_bytes(row.stream);
    EXPECT_EQ(d.result, kEngineOk);
    EXPECT_TRUE(d.out == row.restored) << d.out.size() << " bytes restored";
    // The record describes the bytes written, not the stream read, so a row that restores nothing
    // has size 0.
    EXPECT_EQ(d.rec.FILESIZE, static_cast<std::int32_t>(row.restored.size()));
    EXPECT_EQ(d.rec.FILECRC, crc_of(row.restored));
    EXPECT_TRUE(d.text.empty());
  }
}

TEST(EngineDamagedStream, CutStreamRestoresAPrefix) {
  // However a stream is cut, window slides included, the codes before the cut restore a
  // prefix of the data and decoding stops.
  const std::string data = text_like(120000, 22) + runs(60000, 23);
  const std::string stream = compress_bytes(data).out;
  // A cut after one byte leaves 8 bits, less than the first 9-bit code, so the prefix may be
  // empty.
  for (std::size_t cut :
       {std::size_t{1}, std::size_t{2}, std::size_t{8186}, std::size_t{8187}, std::size_t{8188},
        std::size_t{8192}, std::size_t{16379}, stream.size() / 2, stream.size() - 1}) {
    SCOPED_TRACE(cut);
    EngineRun d = decompress_bytes(stream.substr(0, cut));
    EXPECT_EQ(d.result, kEngineOk);
    EXPECT_LE(d.out.size(), data.size());
    EXPECT_TRUE(data.compare(0, d.out.size(), d.out) == 0);
    EXPECT_EQ(d.rec.FILESIZE, static_cast<std::int32_t>(d.out.size()));
  }
}

TEST(EngineDamagedStream, FlippedBitsNeverEscapeTheTable) {
  // Arbitrary damage: each call ends, and what it reports matches what it wrote.
  const std::string stream = compress_bytes(runs(30000, 24) + text_like(30000, 25)).out;
  std::string damaged = stream;
  // The damage adds up, since the string is not restored between rounds. Round i flips bit i % 8
  // of one byte, so round 3 flips the bit with value 8 on top of the three earlier flips.
  for (std::size_t i = 0; i < 200; ++i) {
    std::size_t at = (i * 7919) % damaged.size();
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (i % 8)));
    EngineRun d = decompress_bytes(damaged);
    ASSERT_EQ(d.result, kEngineOk);
    ASSERT_EQ(d.rec.FILESIZE, static_cast<std::int32_t>(d.out.size()));
    ASSERT_EQ(d.rec.FILECRC, crc_of(d.out));
  }
}

}  // namespace
}  // namespace vyko::test
