#include <gtest/gtest.h>

#include <string>

#include "engine/crc16.h"
#include "engine/engine_state.h"
#include "support/sanitizers.h"
#include "unit/engine/engine_io.h"

namespace vyko::test {
namespace {

std::uint16_t crc_of(const std::string& s) {
  return crc16_update(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Compresses, compares with the reference stream, and restores.
void check_both_ways(const std::string& data) {
  EngineRun c = compress_bytes(data);
  ASSERT_EQ(c.result, kEngineOk);
  ASSERT_EQ(c.out, reference_stream(data));
  EXPECT_EQ(c.rec.FILESIZE, static_cast<std::int32_t>(c.out.size()));
  EXPECT_EQ(c.rec.FILECRC, crc_of(data));
  EngineRun d = decompress_bytes(c.out);
  ASSERT_EQ(d.result, kEngineOk);
  ASSERT_TRUE(d.out == data) << "restored bytes differ";
  EXPECT_EQ(d.rec.FILESIZE, static_cast<std::int32_t>(data.size()));
  EXPECT_EQ(d.rec.FILECRC, c.rec.FILECRC);
}

std::string runs_of(std::initializer_list<std::pair<char, std::size_t>> parts) {
  std::string s;
  for (auto [c, n] : parts) s.append(n, c);
  return s;
}

// `unit` over and over, cut to n bytes.
std::string repeated(const std::string& unit, std::size_t n) {
  std::string s;
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

struct Case {
  const char* desc;
  std::string data;
};

TEST(EngineStream, EqualsTheReferenceStream) {
  const Case cases[] = {
      {"text-like, an output flush in the middle of a code", text_like(200000, 1)},
      {"text-like, many 64 KiB output pieces", text_like(900000, 13)},
      {"binary-like", binary_like(150000, 2)},
      {"random, stream longer than the input", random_bytes(60000, 3)},
      {"runs of a few byte values", runs(400000, 4)},
      {"8191 bytes", text_like(8191, 5)},
      {"8192 bytes", text_like(8192, 5)},
      {"8193 bytes", text_like(8193, 5)},
      {"a run across byte 8192", runs_of({{'b', 8000}, {'a', 9000}, {'b', 1}})},
      {"one byte less than an input block (128 KiB)", text_like(131071, 14)},
      {"exactly one input block", text_like(131072, 14)},
      {"one block and one byte", text_like(131073, 14)},
      {"a run across the end of an input block", runs_of({{'b', 130000}, {'a', 9000}, {'b', 1}})},
      {"runs of two byte values taking turns", runs_of({{'a', 3000},
                                                        {'b', 3000},
                                                        {'a', 2500},
                                                        {'b', 1000},
                                                        {'a', 4000},
                                                        {'c', 17},
                                                        {'a', 40}})},
      {"a period of two bytes: strings of thousands of bytes", repeated("ab", 300000)},
      {"a period of four bytes", repeated(std::string("\0\0\0\x01", 4), 300000)},
      {"a period of 251 bytes", repeated(random_bytes(251, 6), 300000)},
      {"a run shorter than the longest run known, then longer ones",
       runs_of({{'z', 5000}, {'y', 3}, {'z', 200}, {'y', 3}, {'z', 1900}, {'y', 3}, {'z', 300}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    check_both_ways(c.data);
  }
}

TEST(EngineStream, EdgesKeptAsideGiveTheSameStream) {
  // With no probing allowed, every colliding edge goes to the overflow list.
  engine::set_probe_limit(0);
  for (const std::string& data : {text_like(30000, 7), runs(30000, 8), random_bytes(9000, 9)}) {
    check_both_ways(data);
  }
  engine::set_probe_limit(0xFFFFFFFF);
}

// The shortest prefix of `src` with exactly k data codes in all.
std::string prefix_with_codes(const std::string& src, std::size_t k) {
  auto count = [](const std::string& s) {
    std::size_t n = 0;
    for (auto [code, width] : reference_codes(s)) n += code != 256 && code != 257;
    return n;
  };
  std::size_t lo = 1, hi = src.size();
  while (lo < hi) {  // the count grows by at most one per byte
    std::size_t mid = (lo + hi) / 2;
    if (count(src.substr(0, mid)) < k)
      lo = mid + 1;
    else
      hi = mid;
  }
  std::string r = src.substr(0, lo);
  EXPECT_EQ(count(r), k);
  return r;
}

TEST(EngineStream, EndCodeStandsAtTheWidthOfTheLastDataCode) {
  const std::string src = random_bytes(20000, 11);
  const struct {
    std::size_t k;
    unsigned width;
  } rows[] = {{255, 9},   {256, 10},  {767, 10},  {768, 11},
              {1791, 11}, {1792, 12}, {3839, 12}, {3840, 13}};
  for (auto row : rows) {
    SCOPED_TRACE(row.k);
    std::string data = prefix_with_codes(src, row.k);
    auto codes = reference_codes(data);
    ASSERT_EQ(codes.size(), row.k + 2);
    EXPECT_EQ(codes[codes.size() - 2].second, row.width);  // the last data code
    EXPECT_EQ(codes.back(), (std::pair<std::uint32_t, unsigned>{257, row.width}));
    check_both_ways(data);
    // The decoder meets ENDCODE one bit narrower than its width after the 255th, 767th,
    // 1791st and 3839th code; whatever follows the stream must not matter.
    std::string stream = compress_bytes(data).out;
    for (const std::string& after :
         {std::string("\x01"), std::string(1, '\0'), std::string("\xFF\xFF\xFF")}) {
      EngineRun d = decompress_bytes(stream + after);
      EXPECT_EQ(d.result, kEngineOk);
      EXPECT_TRUE(d.out == data);
      EXPECT_EQ(d.rec.FILECRC, crc_of(data));
    }
  }
}

TEST(EngineStream, FullCycleEndsWithEndCodeOrClearCode) {
  const std::string src = random_bytes(20000, 12);
  std::string full = prefix_with_codes(src, 7935);
  auto codes = reference_codes(full);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), std::pair<std::uint32_t, unsigned>{256, 13}), 0);
  EXPECT_EQ(codes.back(), (std::pair<std::uint32_t, unsigned>{257, 13}));
  check_both_ways(full);

  std::string more = prefix_with_codes(src, 7936);  // the 7936th code opens a new cycle
  codes = reference_codes(more);
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(codes[codes.size() - 3], (std::pair<std::uint32_t, unsigned>{256, 13}));
  EXPECT_EQ(codes[codes.size() - 2].second, 9u);
  check_both_ways(more);
}

// Codes of a run of n equal bytes x: the k-th code of a cycle stands for k bytes.
std::string run_stream(unsigned char x, std::size_t n) {
  BitWriter bw;
  bw.put(256, 9);
  unsigned width = 9;
  std::uint32_t k = 1;
  while (n > 0) {
    std::uint32_t len = static_cast<std::uint32_t>(std::min<std::size_t>(k, n));
    bw.put(len == 1 ? x : 256 + len, width);
    n -= len;
    if (n == 0) break;
    if (257 + k == (1u << width)) {
      if (width < 13) {
        ++width;
      } else {
        bw.put(256, 13);
        width = 9;
        k = 0;
      }
    }
    ++k;
  }
  bw.put(257, width);
  return bw.bytes();
}

TEST(EngineStream, LongRunsOfOneByteValue) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  // 2 MiB reaches strings of about 2000 bytes; 40 MB fills whole cycles with strings of up
  // to 7935 bytes and decodes them without overflowing anything.
  for (std::size_t n : {std::size_t{2} << 20, std::size_t{40000000}}) {
    SCOPED_TRACE(n);
    std::string data(n, 'x');
    EngineRun c = compress_bytes(data);
    ASSERT_EQ(c.result, kEngineOk);
    ASSERT_TRUE(c.out == run_stream('x', n));
    EngineRun d = decompress_bytes(c.out);
    ASSERT_EQ(d.result, kEngineOk);
    ASSERT_TRUE(d.out == data);
    EXPECT_EQ(d.rec.FILECRC, c.rec.FILECRC);
    EXPECT_EQ(c.rec.FILECRC, crc_of(data));
  }
}

TEST(EngineStream, HandMadeStreamsDecode) {
  // A CLEARCODE in the middle, read at 13 bits after a full cycle and at 9 bits early on:
  // the code after it adds no entry.
  BitWriter bw;
  bw.put(256, 9);
  bw.put('a', 9);
  bw.put('b', 9);
  bw.put(256, 9);  // an early clear: 258 (ab) is forgotten
  bw.put('c', 9);
  bw.put(258, 9);  // would be "ab" before the clear; now it is c + c
  bw.put(257, 9);
  EngineRun d = decompress_bytes(bw.bytes());
  EXPECT_EQ(d.result, kEngineOk);
  EXPECT_EQ(d.out, "abccc");
  EXPECT_EQ(d.rec.FILECRC, crc_of("abccc"));
}

// Where the stream ends, as every restore reports it: behind its ENDCODE at the width the
// writer gave it, whatever follows the stream (also one bit narrower than the reader takes
// it after a widening, and such an ENDCODE ending on a byte boundary); behind a code the
// stream may not have; at the end of the input when the stream runs into it.
TEST(EngineStream, TheStreamEndsBehindTheCodeThatEndsIt) {
  const auto bits_of = [](const CodeList& codes) {
    std::uint64_t bits = 0;
    for (const auto& code : codes) bits += code.second;
    return bits;
  };
  // Each restore of `file` (a stream and what follows it) says it ends at `bits`.
  const auto ends_at = [](const std::string& what, const std::string& file, std::uint64_t bits,
                          bool input_ended) {
    SCOPED_TRACE(what);
    RestoreOptions parallel;
    parallel.threads = 2;
    parallel.parallel_from = 0;
    for (const RestoreOptions& options : {RestoreOptions{}, parallel}) {
      const EngineRun r = restore_to_sink(file, options);
      ASSERT_EQ(r.result, kEngineOk);
      EXPECT_EQ(r.outcome.stream_bits, bits) << options.threads << " helpers";
      EXPECT_EQ(r.outcome.input_ended, input_ended) << options.threads << " helpers";
    }
    std::vector<std::uint8_t> out(1 << 20);
    RETURNREC rec;
    RestoreOutcome how;
    ASSERT_EQ(decompress_in_memory(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(),
                                   true, out.data(), out.size(), &rec, &how),
              kEngineOk);
    EXPECT_EQ(how.stream_bits, bits) << "in memory";
    EXPECT_EQ(how.input_ended, input_ended) << "in memory";
  };
  const std::string src = random_bytes(20000, 11);
  const std::vector<std::string> behind = {"", std::string(1, '\0'), "\x01", "\xFF\xFF\xFF",
                                           random_bytes(9000, 5)};
  struct Stream {
    std::string what, data;
    bool narrow = false;  // its ENDCODE is one bit narrower than the reader takes it
  };
  std::vector<Stream> streams = {{"abab", "abab"}, {"text", text_like(50000, 3)}};
  // The last data code the 255th, 767th, 1791st or 3839th of its cycle (ENDCODE one bit
  // narrower than the reader takes it); and the 3839th of a second cycle, where that
  // ENDCODE ends on a byte boundary: the reader's top bit is the first bit behind the
  // stream, or missing at the end of the file.
  for (const std::size_t k : {255, 767, 1791, 3839, 7935 + 3839}) {
    streams.push_back({std::to_string(k) + " codes", prefix_with_codes(src, k), true});
  }
  for (const Stream& s : streams) {
    const CodeList codes = reference_codes(s.data);
    const std::string stream = compress_bytes(s.data).out;
    const std::uint64_t bits = bits_of(codes);
    ASSERT_EQ(stream.size(), (bits + 7) / 8) << s.what;
    for (const std::string& after : behind) {
      // Such an ENDCODE on a byte boundary at the end of the file runs into its end, and
      // ends the stream there all the same.
      ends_at(s.what + ", " + std::to_string(after.size()) + " bytes behind", stream + after, bits,
              after.empty() && s.narrow && bits % 8 == 0);
    }
  }
  ASSERT_EQ(bits_of(reference_codes(prefix_with_codes(src, 7935 + 3839))) % 8, 0u);

  // A code the table does not have yet ends the stream behind it.
  CodeList bad = reference_codes(text_like(5000, 4));
  bad.resize(600);
  bad.back().first = 1000;  // above FREECODE (858), at 10 bits
  const std::string damaged = pack(bad);
  ends_at("a code above FREECODE", damaged + random_bytes(100, 6), bits_of(bad), false);
  // A stream cut off: it ends where the input does.
  const std::string whole = compress_bytes(text_like(5000, 4)).out;
  const std::string cut = whole.substr(0, whole.size() / 2);
  ends_at("cut in the middle", cut, cut.size() * 8, true);
}

}  // namespace
}  // namespace vyko::test
