#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_output.h"
#include "support/captured_output.h"
#include "unit/engine/engine_io.h"

// Compressing into memory, as the add command's helper threads do, and writing such a
// stream out: the same stream and record as COMPRESSFILE gives, on any thread.
namespace vyko::test {
namespace {

std::vector<std::string> inputs() {
  return {"",
          "a",
          text_like(30000, 5),
          binary_like(20000, 6),
          runs(70000, 7),
          random_bytes(9000, 8),
          text_like(8193, 9),
          std::string(100000, 'x')};
}

TEST(EngineMemory, SameStreamAndRecordAsCompressFile) {
  for (const std::string& data : inputs()) {
    const EngineRun file = compress_bytes(data);
    ASSERT_EQ(file.result, kEngineOk);
    const EngineRun mem = compress_into_memory(data);
    ASSERT_EQ(mem.result, kEngineOk) << data.size();
    EXPECT_TRUE(mem.out == file.out) << data.size();
    EXPECT_EQ(mem.rec.FILECRC, file.rec.FILECRC) << data.size();
    EXPECT_EQ(mem.rec.FILESIZE, file.rec.FILESIZE) << data.size();
    EXPECT_LE(mem.out.size(), stream_bound(static_cast<std::int64_t>(data.size())));
  }
}

// Helper threads compress beside the main thread: each has its own tables and state.
TEST(EngineMemory, ThreadsBesideTheMainThread) {
  const std::vector<std::string> all = inputs();
  std::vector<EngineRun> made(all.size());
  std::vector<std::thread> helpers;
  for (std::size_t i = 0; i < all.size(); ++i) {
    helpers.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) made[i] = compress_into_memory(all[i]);
    });
  }
  std::vector<std::string> on_main;
  for (const std::string& data : all) on_main.push_back(compress_bytes(data).out);
  for (std::thread& t : helpers) t.join();
  for (std::size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(made[i].result, kEngineOk);
    EXPECT_TRUE(made[i].out == on_main[i]) << i;
  }
}

// No room for the stream, or a read that fails: 0, the record untouched, and nothing on
// the console (a helper thread must not write there).
TEST(EngineMemory, FailsQuietly) {
  const CapturedOutput text;
  const std::string data = text_like(20000, 3);
  const EngineRun small = compress_into_memory(data, 100);
  EXPECT_EQ(small.result, 0);
  EXPECT_EQ(small.rec.FILECRC, 0x5A5A);

  RETURNREC rec{0x5A5A, -7};
  std::vector<std::uint8_t> buf(64);
  const int dir = ::open("/", O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(compress_to_memory(dir, buf.data(), buf.size(), &rec, LZWBITS, kNoBound, nullptr), 0);
  EXPECT_EQ(compress_to_memory(dir, buf.data(), buf.size(), &rec, 14, kNoBound, nullptr), 0);
  ::close(dir);
  EXPECT_EQ(rec.FILECRC, 0x5A5A);
  EXPECT_EQ(text.text(), "");
}

TEST(EngineMemory, WriteStreamPutsItWhereCompressFileWould) {
  const std::string data = text_like(30000, 11);
  const EngineRun mem = compress_into_memory(data);
  ASSERT_EQ(mem.result, kEngineOk);

  std::FILE* out = std::tmpfile();
  ASSERT_EQ(::pwrite(fileno(out), "header..", 8, 0), 8);
  RETURNREC rec{0x5A5A, -7};
  ASSERT_EQ(write_stream(fileno(out), 8, reinterpret_cast<const std::uint8_t*>(mem.out.data()),
                         mem.rec, &rec),
            kEngineOk);
  EXPECT_EQ(rec.FILECRC, mem.rec.FILECRC);
  EXPECT_EQ(rec.FILESIZE, mem.rec.FILESIZE);
  std::string back(mem.out.size() + 8, '\0');
  ASSERT_EQ(::pread(fileno(out), back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
  EXPECT_TRUE(back == "header.." + mem.out);
  EXPECT_EQ(::lseek(fileno(out), 0, SEEK_CUR), 0) << "positioned writes leave the position";
  std::fclose(out);

  // A descriptor that refuses the write: the engine's message, 0, the record untouched.
  const CapturedOutput text;
  const int ro = ::open("/dev/null", O_RDONLY);
  RETURNREC kept{0x1234, 4321};
  EXPECT_EQ(
      write_stream(ro, 0, reinterpret_cast<const std::uint8_t*>(mem.out.data()), mem.rec, &kept),
      0);
  ::close(ro);
  EXPECT_EQ(kept.FILECRC, 0x1234);
  EXPECT_EQ(kept.FILESIZE, 4321);
  EXPECT_NE(text.text().find("SEVERE DISK I/O ERROR"), std::string::npos);
}

}  // namespace
}  // namespace vyko::test
