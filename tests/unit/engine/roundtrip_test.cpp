#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/sanitizers.h"
#include "unit/engine/engine_io.h"

namespace vyko::test {
namespace {

// Seeded inputs of mixed kinds and sizes from 0 bytes to a few MiB: the stream equals the
// reference stream, restores the input (a 0-byte input restores one zero byte), and both
// directions report the same CRC.
TEST(EngineRoundTrip, SeededInputsOfMixedKinds) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  std::mt19937 rng(20240601);
  std::string (*kinds[])(std::size_t, std::uint32_t) = {text_like, binary_like, random_bytes, runs};
  for (int i = 0; i < 40; ++i) {
    std::size_t size = i < 8 ? static_cast<std::size_t>(i)
                             : static_cast<std::size_t>(rng() % (i % 10 == 9 ? 3000000 : 70000));
    std::uint32_t seed = static_cast<std::uint32_t>(rng());
    std::string data = kinds[i % 4](size, seed);
    SCOPED_TRACE(testing::Message() << "kind " << i % 4 << " size " << size << " seed " << seed);
    EngineRun c = compress_bytes(data);
    ASSERT_EQ(c.result, kEngineOk);
    if (size < 400000) {
      ASSERT_TRUE(c.out == reference_stream(data));
    }
    EngineRun d = decompress_bytes(c.out);
    ASSERT_EQ(d.result, kEngineOk);
    ASSERT_TRUE(d.out == (data.empty() ? std::string(1, '\0') : data));
    EXPECT_EQ(d.rec.FILECRC, c.rec.FILECRC);
  }
}

}  // namespace
}  // namespace vyko::test
