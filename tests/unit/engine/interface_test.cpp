#include <gtest/gtest.h>

#include <string>

#include "unit/engine/engine_io.h"

namespace vyko::test {
namespace {

// Where the entry points read and write, and where they leave the files.
TEST(EngineInterface, OffsetsAndFilePositions) {
  const std::string data = text_like(30000, 41);
  const std::string stream = reference_stream(data);

  // COMPRESSFILE reads from the input's current position to its end and writes at ABSOFST;
  // the bytes before ABSOFST stay.
  EngineRun c = compress_bytes("skip me " + data, 1000, 8);
  ASSERT_EQ(c.result, kEngineOk);
  EXPECT_EQ(c.out, stream);
  EXPECT_EQ(c.in_pos, static_cast<std::int64_t>(data.size() + 8));
  EXPECT_EQ(c.out_pos, 1000 + static_cast<std::int64_t>(stream.size()));

  // DECOMPRESSFILE reads the stream at ABSOFST, whatever follows it, and writes from the
  // output's current position on.
  EngineRun d = decompress_bytes(stream + "next entry header", 5000, "kept");
  ASSERT_EQ(d.result, kEngineOk);
  EXPECT_TRUE(d.out == data);
  EXPECT_EQ(d.out_pos, static_cast<std::int64_t>(4 + data.size()));
  EXPECT_GE(d.in_pos, 5000 + static_cast<std::int64_t>(stream.size()));

  // decompress_file_at the same, by positioned reads: the input's position stays.
  EngineRun p = decompress_bytes(stream + "next entry header", 5000, "kept", true);
  ASSERT_EQ(p.result, kEngineOk);
  EXPECT_TRUE(p.out == data);
  EXPECT_EQ(p.out_pos, static_cast<std::int64_t>(4 + data.size()));
  EXPECT_EQ(p.in_pos, 0);
}

}  // namespace
}  // namespace vyko::test
