/*
 * Builds LZW streams, shapes or damages them, and restores each with and without helper threads.
 * The tests share one comparison helper, apart from the last two, which look at the sink itself:
 * the sizes of the pieces it gets, and what a refusal does. Much of the damage is aimed by cycle,
 * the codes from one table clear to the next. A full cycle takes the same number of bits whatever
 * the data, so the start of a later one can be predicted; early clears, bad codes and cuts are the
 * cases where such a prediction fails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/crc16.h"
#include "engine/cycle_geometry.h"
#include "engine/restore.h"
#include "unit/engine/engine_io.h"

// The parallel restore against the sequential decoder: the same bytes, record, result, bytes
// read and stream end, on every kind of stream and damage, with any number of helpers.
namespace vyko::test {
namespace {

std::uint16_t crc_of(const std::string& s) {
  return crc16_update(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Restores `file` (the stream at `ofst`) both ways and compares everything the caller sees.
void same_as_sequential(const std::string& what, const std::string& file, unsigned threads,
                        std::size_t held_cap = 0, std::int32_t ofst = 0) {
  SCOPED_TRACE(what + ", " + std::to_string(threads) + " helpers");
  const EngineRun seq =
      decompress_bytes(file.substr(static_cast<std::size_t>(ofst)), ofst, "", true);
  RestoreOptions options;
  options.threads = threads;
  options.held_cap = held_cap;
  const EngineRun par = restore_to_sink(file, options, ofst);
  // A third run without helpers supplies the stream's end and the input-ended flag, which are
  // compared between the two sink restores; bytes, record and bytes read are compared with the
  // positioned-read restore.
  const EngineRun one = restore_to_sink(file, RestoreOptions{}, ofst);  // the decoder alone
  // A failed ASSERT leaves only this function, so the caller's loops go on with their next case.
  ASSERT_EQ(par.result, seq.result);
  EXPECT_EQ(par.outcome.stream_bits, one.outcome.stream_bits);
  EXPECT_EQ(par.outcome.input_ended, one.outcome.input_ended);
  EXPECT_EQ(par.rec.FILESIZE, seq.rec.FILESIZE);
  EXPECT_EQ(par.rec.FILECRC, seq.rec.FILECRC);
  EXPECT_EQ(par.rec.FILECRC, crc_of(par.out));
  EXPECT_EQ(par.out.size(), seq.out.size());
  // Compared as a bool, so that a mismatch does not print hundreds of kilobytes.
  EXPECT_TRUE(par.out == seq.out) << "restored bytes differ";
  EXPECT_EQ(par.bytes_read, seq.bytes_read);
  EXPECT_EQ(par.text, "");
}

TEST(EngineParallelRestore, SameAsSequentialOnEveryKindOfData) {
  const std::string after = random_bytes(30000, 99);  // what follows the entry
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"text", text_like(700000, 1)},
      {"binary", binary_like(500000, 2)},
      {"random", random_bytes(200000, 3)},
      {"runs", runs(900000, 4)},
      {"one byte", "x"},
      {"one cycle", text_like(20000, 5)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    const std::string stream = stream_of(c.data);
    for (unsigned threads : {1u, 3u}) {
      same_as_sequential(c.what, stream, threads);
      same_as_sequential(std::string(c.what) + " with bytes behind", stream + after, threads);
    }
  }
}

// A stream of 17 cycles, text and then binary-like data.
const std::string& long_data() {
  // Built on first use and then shared by the tests that need it.
  static const std::string data = text_like(400000, 11) + binary_like(300000, 12);
  return data;
}

TEST(EngineParallelRestore, DamageInCycleK) {
  const CodeList codes = reference_codes(long_data());
  const std::string stream = pack(codes);
  // The division counts the full cycles and the 1 adds the unfinished last one, so cycles - 2 is
  // the last full cycle and cycles - 1 the tail.
  const std::size_t cycles = stream.size() * 8 / kCycleBits + 1;
  const std::string after = random_bytes(40000, 13);
  ASSERT_GT(cycles, 15u);
  for (const std::size_t k :
       {std::size_t{0}, std::size_t{1}, std::size_t{6}, cycles - 2, cycles - 1}) {
    const std::string in_k = " in cycle " + std::to_string(k);
    // Works on a fresh copy and replaces a code's value but not its width, so every later code
    // keeps its bit position. After an early CLEARCODE the decoder therefore reads 9-bit codes out
    // of bits packed for wider ones.
    const auto changed = [&](std::size_t n, std::uint32_t code) {
      CodeList c = codes;
      c[code_place(c, k, n)].first = code;
      return pack(c);
    };
    const std::size_t start = static_cast<std::size_t>(cycle_start_bit(k) / 8);
    std::string flipped = stream;
    for (std::size_t i = 0; i < 3; ++i) {
      // The flips aim at 2000, 5001 and 8002 bytes past the start. Near the end of the stream
      // several may be clamped to the last byte; each uses a different bit (2, 3, 4), so they
      // cannot cancel out.
      const std::size_t at = std::min(start + 2000 + 3001 * i, stream.size() - 1);
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << (i + 2)));
    }
    const struct {
      std::string what;
      std::string stream;
    } rows[] = {
        {"ENDCODE in the middle" + in_k, changed(1000, 257)},
        {"a code above FREECODE" + in_k, changed(3000, 4095)},
        {"CLEARCODE early" + in_k, changed(2000, 256)},
        {"the full cycle's CLEARCODE damaged" + in_k, changed(kCycleCodes, 300)},
        {"bits flipped" + in_k, flipped},
        {"cut in the middle" + in_k, stream.substr(0, std::min(start + 6000, stream.size()))},
        {"cut where it begins" + in_k, stream.substr(0, std::min(start, stream.size()))},
    };
    for (const auto& row : rows) {
      for (const unsigned threads : {1u, 4u}) {
        same_as_sequential(row.what, row.stream, threads);
        // With bytes behind it, a cut stream no longer meets the end of the input: the decoder
        // runs on into random bytes.
        same_as_sequential(row.what + ", bytes behind", row.stream + after, threads);
      }
    }
  }
}

TEST(EngineParallelRestore, StreamsThatClearEarly) {
  const std::string a = text_like(300000, 21);
  const std::string b = binary_like(250000, 22);
  const std::string once = early_clear_stream(a, b);
  const std::string twice = early_clear_stream(a + b, a);
  for (const unsigned threads : {1u, 2u, 5u}) {
    same_as_sequential("one early clear", once, threads);
    same_as_sequential("an early clear in the first cycle", early_clear_stream("abc", a), threads);
    same_as_sequential("two early clears", twice, threads);
  }
  // Many short cycles: every prediction is wrong.
  std::string many = "x";
  for (int i = 0; i < 40; ++i) many = early_clear_stream(text_like(500 + 97 * i, i), many);
  same_as_sequential("forty early clears", many, 3);
}

// Cycles whose bytes do not fit in a helper's room are decoded by the calling thread.
TEST(EngineParallelRestore, CyclesLargerThanTheRoom) {
  // The k-th code of a run stands for k bytes, so 4472 codes cover 10,000,000 zeros (4472 * 4473 /
  // 2 = 10,001,628). One unfinished cycle of about 6.4 KB thus restores all of it.
  const std::string zeros = stream_of(std::string(10'000'000, '\0'));
  same_as_sequential("10 MB of zeros", zeros, 2);
  same_as_sequential("10 MB of zeros, room of 1 MiB", zeros, 2, 1u << 20);
  const std::string runs_stream = stream_of(runs(900000, 31));
  const std::string text_stream = stream_of(long_data());
  // The text and binary data average about 41,000 restored bytes a cycle (700,000 over 17), so the
  // rooms lie below, just above and well above that.
  for (const std::size_t room : {std::size_t{20000}, std::size_t{48000}, std::size_t{65536}}) {
    same_as_sequential("runs, room " + std::to_string(room), runs_stream, 3, room);
    same_as_sequential("text and binary, room " + std::to_string(room), text_stream, 3, room);
  }
}

TEST(EngineParallelRestore, AnyNumberOfHelpers) {
  const std::string stream = stream_of(long_data());
  for (unsigned threads = 1; threads <= 8; ++threads) {
    same_as_sequential("text and binary", stream, threads);
  }
  same_as_sequential("the stream behind other bytes", std::string(777, '#') + stream, 4, 0, 777);
}

// Without helpers, or for a stream below the threshold, it is the sequential decoder: its
// 64 KiB pieces, then the rest.
TEST(EngineParallelRestore, NoHelpersIsTheSequentialPath) {
  // Keeps only the length of each piece; returning true accepts the bytes.
  struct Pieces final : ByteSink {
    std::vector<std::size_t> sizes;
    bool put(const std::uint8_t*, std::size_t n) override {
      sizes.push_back(n);
      return true;
    }
  };
  std::FILE* f = std::tmpfile();
  const std::string stream = stream_of(long_data());
  ASSERT_EQ(std::fwrite(stream.data(), 1, stream.size(), f), stream.size());
  // The decoder reads through the descriptor and would not see bytes still in the stdio buffer.
  std::fflush(f);
  // 700,000 bytes make ten pieces of 65,536 and a rest of 44,640.
  std::vector<std::size_t> expected(long_data().size() / 65536, 65536);
  expected.push_back(long_data().size() % 65536);
  std::vector<std::uint8_t> table(LZWH2);
  for (const std::int64_t size : {std::int64_t{-1}, static_cast<std::int64_t>(stream.size())}) {
    RestoreOptions options;
    options.threads = size < 0 ? 0 : 4;
    options.stream_size = size;
    // The second round offers four helpers but sets the threshold one byte above the stream's
    // size, so size alone must keep it sequential.
    options.parallel_from = size < 0 ? -1 : size + 1;
    Pieces pieces;
    RETURNREC rec;
    ASSERT_EQ(decompress_to_sink(fileno(f), pieces, 0, &rec, table.data(), LZWBITS, options),
              kEngineOk);
    EXPECT_EQ(pieces.sizes, expected);
  }
  std::fclose(f);
}

// Bytes the sink refuses: the failure exit, as after a failed write, with its message.
TEST(EngineParallelRestore, RefusedBytesTakeTheFailureExit) {
  const std::string stream = stream_of(long_data());
  for (const unsigned threads : {0u, 1u, 4u}) {
    RestoreOptions options;
    options.threads = threads;
    // Refusals at the very first byte, in the second 64 KiB piece and in the tenth, counted in
    // sequential pieces.
    for (const std::int64_t at : {std::int64_t{0}, std::int64_t{100000}, std::int64_t{650000}}) {
      const EngineRun r = restore_to_sink(stream, options, 0, at);
      EXPECT_EQ(r.result, 0) << threads << " helpers, refused at " << at;
      // 0x5A5A and -7 are fill values: a failed restore must leave both fields of the record
      // alone.
      EXPECT_EQ(r.rec.FILECRC, 0x5A5A);
      EXPECT_EQ(r.rec.FILESIZE, -7);
      EXPECT_NE(r.text.find("SEVERE DISK I/O ERROR"), std::string::npos);
      // An upper bound, because bytes arrive in pieces and the refusal need not fall on the edge
      // of one.
      EXPECT_LE(r.out.size(), static_cast<std::size_t>(at));
    }
  }
}

}  // namespace
}  // namespace vyko::test
