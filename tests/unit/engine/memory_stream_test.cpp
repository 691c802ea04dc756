#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text_output.h"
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

// Restoring from memory into memory, as the extract command's helper does: given the bytes
// the file holds from the stream on, the same bytes and record as decompress_file_at gives
// on the file; refused (0) when decoding would read past bytes that are not the file's end,
// or when the bytes would not fit.
TEST(EngineMemory, RestoreInMemoryAsFromTheFile) {
  // What follows the stream in the file: zero bits, codes of byte 0 that a stream without
  // its end decodes on and on.
  const std::string after(20000, '\0');
  std::string endless = stream_of(text_like(3000, 32));
  endless.resize(endless.size() - 2);  // no end code
  struct Case {
    const char* what;
    std::string stream;
    bool needs_more;  // decoding reads beyond the stream and 8192 bytes behind it
  };
  const Case cases[] = {
      {"empty", stream_of(""), false},
      {"text", stream_of(text_like(30000, 33)), false},
      {"random", stream_of(random_bytes(5000, 34)), false},
      {"runs", stream_of(runs(40000, 35)), false},
      {"cut in half", stream_of(text_like(9000, 36)).substr(0, 3000), false},
      {"no end code", endless, true},
  };
  const auto in_memory = [](const std::string& in, bool all, std::size_t cap, std::string& out,
                            RETURNREC& rec) {
    std::vector<std::uint8_t> buf(cap + 1);
    const std::uint16_t r = decompress_in_memory(reinterpret_cast<const std::uint8_t*>(in.data()),
                                                 in.size(), all, buf.data(), cap, &rec);
    out.assign(reinterpret_cast<const char*>(buf.data()),
               r == kEngineOk ? static_cast<std::size_t>(rec.FILESIZE) : 0);
    return r;
  };
  for (const Case& c : cases) {
    for (const bool at_end : {false, true}) {
      // The stream at the end of the file, or with the file going on behind it.
      const std::string file = at_end ? c.stream : c.stream + after;
      const EngineRun ref = decompress_bytes(file, 0, "", true);
      ASSERT_EQ(ref.result, kEngineOk) << c.what;
      const std::size_t cap = ref.out.size();
      std::string out;
      RETURNREC rec{};
      EXPECT_EQ(in_memory(file, true, cap, out, rec), kEngineOk) << c.what;
      EXPECT_TRUE(out == ref.out) << c.what;
      EXPECT_EQ(rec.FILECRC, ref.rec.FILECRC) << c.what;
      // The stream and the 8192 bytes behind it, or all the file has.
      const std::size_t given = std::min(file.size(), c.stream.size() + 8192);
      const bool all = given == file.size();
      const std::uint16_t r = in_memory(file.substr(0, given), all, cap, out, rec);
      if (c.needs_more && !all) {
        EXPECT_EQ(r, 0) << c.what;
      } else {
        EXPECT_EQ(r, kEngineOk) << c.what << (at_end ? " at the end" : "");
        EXPECT_TRUE(out == ref.out) << c.what;
      }
      if (cap > 0) {
        EXPECT_EQ(in_memory(file, true, cap - 1, out, rec), 0) << c.what;
      }
    }
  }
}

// Each thread decodes with its own tables: restores on several threads at once, beside a
// restore of the main thread, give the bytes each gives alone.
TEST(EngineMemory, RestoresOnSeveralThreadsAtOnce) {
  std::vector<std::string> streams;
  std::vector<std::string> all;  // what each restores alone
  for (const std::string& data : inputs()) {
    streams.push_back(stream_of(data));
    all.push_back(decompress_bytes(streams.back()).out);
  }
  std::vector<int> wrong(all.size(), 0);
  std::vector<std::thread> helpers;
  for (std::size_t i = 0; i < all.size(); ++i) {
    helpers.emplace_back([&, i] {
      std::vector<std::uint8_t> out(all[i].size() + 1);
      for (int round = 0; round < 5; ++round) {
        RETURNREC rec{};
        const std::uint16_t r =
            decompress_in_memory(reinterpret_cast<const std::uint8_t*>(streams[i].data()),
                                 streams[i].size(), true, out.data(), out.size(), &rec);
        if (r != kEngineOk || all[i].size() != static_cast<std::size_t>(rec.FILESIZE) ||
            all[i].compare(0, all[i].size(), reinterpret_cast<const char*>(out.data()),
                           all[i].size()) != 0) {
          ++wrong[i];
        }
      }
    });
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_TRUE(decompress_bytes(streams[i]).out == all[i]) << i;
  }
  for (std::thread& t : helpers) t.join();
  EXPECT_EQ(wrong, std::vector<int>(all.size(), 0));
}

}  // namespace
}  // namespace vyko::test
