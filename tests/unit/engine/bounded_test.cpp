#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/crc16.h"
#include "support/sanitizers.h"
#include "unit/engine/engine_io.h"

// A compression bounded by max_stream: cut short exactly when the whole stream would be
// longer, at the first code that makes it longer, having read no block beyond the one that
// code came from; otherwise the same stream and record as COMPRESSFILE.
namespace vyko::test {
namespace {

std::uint16_t crc_of(const std::string& s, std::size_t n) {
  return crc16_update(0, reinterpret_cast<const std::uint8_t*>(s.data()), n);
}

// Where an exact bound stops: the stream length once the first code that passes max_stream
// is written, and the input bytes taken by then (the byte that ended that code's string;
// all of them for the last code and ENDCODE). The same dictionary as reference_codes.
struct Cut {
  bool cut = false;
  std::size_t stream = 0;  // bytes
  std::size_t taken = 0;   // input bytes the encoder has seen
};

Cut expected_cut(const std::string& data, std::int64_t max_stream) {
  const auto codes = reference_codes(data);
  // Input bytes seen when each code is written: none for the first CLEARCODE; for a data
  // code, its string and the byte after it that did not extend it (a CLEARCODE follows at
  // once); every byte for the last data code and ENDCODE. String lengths follow from the
  // codes as the decoder finds them.
  std::vector<std::size_t> seen(codes.size(), data.size());
  seen[0] = 0;
  std::vector<std::size_t> length(1u << 13, 1);
  std::uint32_t next = 258;
  std::uint32_t prev = 0;
  bool first = true;
  std::size_t pos = 0;
  for (std::size_t i = 1; i + 2 < codes.size(); ++i) {
    const std::uint32_t code = codes[i].first;
    if (code == 256) {
      next = 258;
      first = true;
      seen[i] = seen[i - 1];
      continue;
    }
    const std::size_t len = code < 256 ? 1 : code == next ? length[prev] + 1 : length[code];
    if (!first) length[next++] = length[prev] + 1;
    first = false;
    prev = code;
    pos += len;
    seen[i] = pos + 1;
  }
  Cut c;
  std::size_t bits = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    bits += codes[i].second;
    if (static_cast<std::int64_t>((bits + 7) / 8) > max_stream) {
      c.cut = true;
      c.stream = (bits + 7) / 8;
      c.taken = seen[i];
      return c;
    }
  }
  c.stream = (bits + 7) / 8;
  c.taken = data.size();
  return c;
}

// The encoder's input block: it reads the input in reads of this size.
constexpr std::size_t kInBlock = 128 * 1024;

// Bytes read when `taken` input bytes have been seen: whole input blocks.
std::size_t blocks_for(std::size_t taken, std::size_t n) {
  return std::min(n, (taken + kInBlock - 1) / kInBlock * kInBlock);
}

enum class Where { file, memory };

void check_bounded(const std::string& data, std::int64_t max_stream, Where where) {
  SCOPED_TRACE(testing::Message() << "size " << data.size() << " bound " << max_stream
                                  << (where == Where::file ? " to a file" : " into memory"));
  const std::string full = reference_stream(data);
  const Cut want = expected_cut(data, max_stream);
  ASSERT_EQ(want.cut, static_cast<std::int64_t>(full.size()) > max_stream);

  CompressOutcome outcome{-1, !want.cut};
  EngineRun r;
  if (where == Where::file) {
    r = compress_bytes_bounded(data, max_stream, outcome, 100);
  } else {
    // The room the header promises is enough.
    const auto bound =
        static_cast<std::int64_t>(stream_bound(static_cast<std::int64_t>(data.size())));
    const long room =
        static_cast<long>(max_stream < 0 ? 2 : std::min(bound, std::min(max_stream, bound) + 2));
    r = compress_into_memory(data, room, max_stream, &outcome);
  }
  ASSERT_EQ(r.result, kEngineOk);
  EXPECT_EQ(outcome.cut_short, want.cut);
  EXPECT_EQ(r.rec.FILESIZE, static_cast<std::int32_t>(r.out.size()));
  if (!want.cut) {
    EXPECT_TRUE(r.out == full);
    EXPECT_EQ(outcome.bytes_read, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(r.rec.FILECRC, crc_of(data, data.size()));
    return;
  }
  EXPECT_EQ(r.out.size(), want.stream);
  EXPECT_GT(static_cast<std::int64_t>(r.out.size()), max_stream);
  // What it has is the stream so far: the same bytes, the last one not yet complete.
  ASSERT_FALSE(r.out.empty());
  EXPECT_TRUE(r.out.substr(0, r.out.size() - 1) == full.substr(0, r.out.size() - 1));
  const std::size_t read = blocks_for(want.taken, data.size());
  EXPECT_EQ(outcome.bytes_read, static_cast<std::int64_t>(read));
  EXPECT_EQ(r.in_pos, static_cast<std::int64_t>(read));  // reads no further
  EXPECT_EQ(r.rec.FILECRC, crc_of(data, read));
}

// A run that compresses well, then random bytes that expand, cut so that the whole stream
// is `excess` bytes longer than the input.
std::string stream_longer_by(long excess) {
  const std::string tail = random_bytes(4000, 51);
  const std::string head(600, 'q');
  auto excess_at = [&](std::size_t t) {
    const std::string data = head + tail.substr(0, t);
    return static_cast<long>(reference_stream(data).size()) - static_cast<long>(data.size());
  };
  // The excess grows by about a third of a byte per random byte, and by at most one: find
  // roughly where it passes, then look byte by byte.
  std::size_t from = 0;
  while (from + 64 < tail.size() && excess_at(from + 64) < excess) from += 64;
  for (std::size_t t = from; t < std::min(tail.size(), from + 256); ++t) {
    if (excess_at(t) == excess) return head + tail.substr(0, t);
  }
  ADD_FAILURE() << "no input whose stream is " << excess << " bytes longer";
  return {};
}

// Told the input's size, the encoder reads no byte past it (a file that grew meanwhile
// gives the stream of the bytes counted on) and up to the end of a file that shrank; a
// small input of several blocks, read whole, gives the same stream.
TEST(EngineBounded, ToldSizeReadsNoFurther) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += "line " + std::to_string(i * 7 % 101) + "\n";
  for (const std::int64_t told : {std::int64_t{0}, std::int64_t{8192}, std::int64_t{10000},
                                  static_cast<std::int64_t>(data.size()) + 500}) {
    SCOPED_TRACE(told);
    const std::size_t taken = std::min(data.size(), static_cast<std::size_t>(told));
    CompressOutcome outcome;
    const EngineRun r = compress_bytes_bounded(data, kNoBound, outcome, 16, told);
    ASSERT_EQ(r.result, kEngineOk);
    EXPECT_EQ(outcome.bytes_read, static_cast<std::int64_t>(taken));
    EXPECT_EQ(r.in_pos, static_cast<std::int64_t>(taken));
    EXPECT_TRUE(r.out == stream_of(data.substr(0, taken)));
    EXPECT_EQ(r.rec.FILECRC, crc_of(data, taken));
  }
}

TEST(EngineBounded, AtTheInputSizeAroundTheBoundary) {
  // Streams exactly as long as the input stay compressed; one byte longer is cut short.
  for (long excess : {-2L, -1L, 0L, 1L, 2L}) {
    SCOPED_TRACE(excess);
    const std::string data = stream_longer_by(excess);
    const auto n = static_cast<std::int64_t>(data.size());
    for (Where where : {Where::file, Where::memory}) {
      check_bounded(data, n, where);
    }
  }
}

TEST(EngineBounded, BoundsAcrossTheStream) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  const std::string kinds[] = {random_bytes(100000, 52), text_like(60000, 53), runs(50000, 54),
                               random_bytes(8192, 55),   std::string(),        std::string("z")};
  for (const std::string& data : kinds) {
    const auto full = static_cast<std::int64_t>(reference_stream(data).size());
    const auto n = static_cast<std::int64_t>(data.size());
    // Before any input, inside the first output piece, at its flush (byte 65532), further
    // on, at the input size and at the stream's own length.
    for (std::int64_t bound : {std::int64_t{-1},
                               std::int64_t{0},
                               std::int64_t{1},
                               std::int64_t{3},
                               std::int64_t{4},
                               std::int64_t{5000},
                               std::int64_t{8187},
                               std::int64_t{8188},
                               std::int64_t{8189},
                               std::int64_t{30001},
                               std::int64_t{65531},
                               std::int64_t{65532},
                               std::int64_t{65533},
                               n - 1,
                               n,
                               n + 1,
                               full - 1,
                               full,
                               full + 1,
                               kNoBound}) {
      for (Where where : {Where::file, Where::memory}) check_bounded(data, bound, where);
    }
  }
}

TEST(EngineBounded, ReadsNoBlockPastTheCut) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  // Random bytes of four input blocks, cut within the first block, a few KiB into the
  // second and within the third.
  const std::string data = random_bytes(3 * kInBlock + 1000, 56);
  const auto n = static_cast<std::int64_t>(data.size());
  for (std::int64_t bound : {static_cast<std::int64_t>(kInBlock) - 1,
                             static_cast<std::int64_t>(kInBlock) + 60000, n - 1}) {
    for (Where where : {Where::file, Where::memory}) check_bounded(data, bound, where);
  }
}

}  // namespace
}  // namespace vyko::test
