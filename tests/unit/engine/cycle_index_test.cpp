#include "engine/cycle_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/crc16.h"
#include "engine/cycle_geometry.h"
#include "engine/restore.h"
#include "unit/engine/engine_io.h"

// Where cycles begin, decoding one of them, and the cycle index: reads at any offset give
// the sequential decoder's bytes, or fail where they cannot be proven or the file changed.
namespace vyko::test {
namespace {

// A temporary file holding `bytes`.
struct File {
  std::FILE* f = std::tmpfile();
  explicit File(const std::string& bytes) { rewrite(0, bytes); }
  ~File() { std::fclose(f); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fileno(f); }
  void rewrite(std::size_t at, const std::string& bytes) const {
    ASSERT_EQ(::pwrite(fd(), bytes.data(), bytes.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(bytes.size()));
  }
  void cut(std::size_t size) const { ASSERT_EQ(::ftruncate(fd(), static_cast<off_t>(size)), 0); }
};

const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

const std::string& mixed() {
  static const std::string data =
      text_like(350000, 41) + binary_like(300000, 42) + runs(200000, 43);
  return data;
}

// The geometry of the streams the encoder writes: every cycle but the last is full, cycle
// k begins at cycle_start_bit(k) and its CLEARCODE ends kCycleBits later; the widths are
// those the encoder writes the codes with.
TEST(EngineCycles, EveryCycleBeginsWhereTheGeometrySays) {
  const CodeList codes = reference_codes(mixed());
  std::uint64_t bit = 0;
  std::size_t k = 0;
  std::uint32_t n = 0;  // data codes of the current cycle so far
  for (std::size_t i = 1; i + 1 < codes.size(); ++i) {
    bit += codes[i - 1].second;
    if (n == 0) {
      ASSERT_EQ(bit, cycle_start_bit(k)) << "cycle " << k;
    }
    ASSERT_EQ(codes[i].second, cycle_code_width(n)) << "cycle " << k << ", code " << n;
    ASSERT_EQ(bit - cycle_start_bit(k), cycle_code_bit(n));
    if (codes[i].first == 256) {
      ASSERT_EQ(n, kCycleCodes);
      ++k;
      n = 0;
    } else {
      ++n;
    }
  }
  EXPECT_GT(k, 10u);

  // Each cycle decodes on its own from its predicted start.
  const std::string stream = stream_of(mixed());
  std::vector<std::uint8_t> out(32u << 20);
  std::string joined;
  for (std::size_t c = 0;; ++c) {
    const CycleResult r = decode_cycle(bytes_of(stream), stream.size(), true, cycle_start_bit(c),
                                       out.data(), out.size());
    joined.append(reinterpret_cast<const char*>(out.data()), r.size);
    EXPECT_EQ(r.crc, crc16_update(0, out.data(), r.size));
    if (c + 1 < k + 1) {
      ASSERT_EQ(r.stop, CycleStop::full) << "cycle " << c;
      EXPECT_EQ(r.end_bit, cycle_start_bit(c + 1));
    } else {
      EXPECT_EQ(r.stop, CycleStop::stream_end);
      break;
    }
  }
  EXPECT_TRUE(joined == mixed());
}

TEST(EngineCycles, DecodeCycleSaysHowItEnded) {
  const std::string stream = stream_of(mixed());
  std::vector<std::uint8_t> out(1u << 20);
  const std::size_t start = static_cast<std::size_t>(cycle_start_bit(3) / 8);
  const std::size_t end = static_cast<std::size_t>(cycle_start_bit(4) / 8);
  const auto cycle = [&](std::size_t given, bool all, std::size_t cap) {
    return decode_cycle(bytes_of(stream), given, all, cycle_start_bit(3), out.data(), cap);
  };
  const CycleResult whole = cycle(stream.size(), false, out.size());
  ASSERT_EQ(whole.stop, CycleStop::full);
  EXPECT_EQ(cycle(end + 1, false, out.size()).stop, CycleStop::full) << "its bytes suffice";
  const CycleResult cut = cycle(start + 3000, false, out.size());
  EXPECT_EQ(cut.stop, CycleStop::input_out);
  EXPECT_LT(cut.end_bit, cycle_start_bit(4));
  EXPECT_GT(cut.end_bit, (start + 3000) * 8 - 14);
  EXPECT_EQ(cycle(start + 3000, true, out.size()).stop, CycleStop::stream_end) << "the file's end";
  EXPECT_EQ(cycle(stream.size(), false, whole.size - 1).stop, CycleStop::cap);
  EXPECT_EQ(cycle(stream.size(), false, whole.size).stop, CycleStop::full);

  // CLEARCODE early, and the stream's end.
  const std::string early = early_clear_stream(text_like(5000, 44), "abc");
  const CycleResult first =
      decode_cycle(bytes_of(early), early.size(), true, kFirstCycleBit, out.data(), out.size());
  EXPECT_EQ(first.stop, CycleStop::clear);
  const CycleResult second =
      decode_cycle(bytes_of(early), early.size(), true, first.end_bit, out.data(), out.size());
  EXPECT_EQ(second.stop, CycleStop::stream_end);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), second.size), "abc");
}

// The restored bytes of `file` as the sequential decoder gives them.
std::string sequential(const std::string& file) {
  return decompress_bytes(file, 0, "", true).out;
}

// `reads` reads at offsets spread over the whole output, and reads across every cycle
// boundary, against `expected`.
void reads_match(CycleIndex& index, const std::string& expected, std::uint32_t seed,
                 int reads = 60) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> buf(70000);
  for (int i = 0; i < reads; ++i) {
    const std::uint64_t at = expected.empty() ? 0 : rng() % expected.size();
    const std::size_t n = 1 + rng() % buf.size();
    const long got = index.read(at, buf.data(), n);
    ASSERT_EQ(got, static_cast<long>(std::min<std::uint64_t>(n, expected.size() - at))) << at;
    ASSERT_EQ(
        expected.compare(at, static_cast<std::size_t>(got),
                         reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(got)),
        0)
        << "at " << at << ", " << n << " bytes";
  }
  for (const CycleIndex::Cycle& c : index.cycles()) {  // each cycle's last byte and the next
    if (c.out_at + c.size == 0 || c.out_at + c.size >= expected.size()) continue;
    ASSERT_EQ(index.read(c.out_at + c.size - 1, buf.data(), 2), 2);
    EXPECT_EQ(buf[0], static_cast<std::uint8_t>(expected[c.out_at + c.size - 1]));
    EXPECT_EQ(buf[1], static_cast<std::uint8_t>(expected[c.out_at + c.size]));
  }
  EXPECT_EQ(index.read(expected.size(), buf.data(), 10), 0) << "the end";
}

TEST(EngineCycleIndex, ReadsGiveTheSequentialBytes) {
  struct Case {
    const char* what;
    std::string stream;
    int reads;  // at random offsets (each read of the zeros decodes all of them)
  };
  const Case cases[] = {
      {"text, binary and runs", stream_of(mixed()), 60},
      {"10 MB of zeros (a cycle too large to keep)", stream_of(std::string(10'000'000, '\0')), 4},
      {"random", stream_of(random_bytes(100000, 45)), 60},
      {"one byte", stream_of("q"), 60},
      {"early clears", early_clear_stream(text_like(200000, 46), binary_like(100000, 47)), 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const File file(c.stream);
    const std::string expected = sequential(c.stream);
    for (const unsigned threads : {0u, 3u}) {
      CycleIndex index;
      ASSERT_TRUE(index.build(file.fd(), 0, static_cast<std::int64_t>(c.stream.size()), threads));
      EXPECT_EQ(index.size(), expected.size());
      EXPECT_EQ(index.crc(), crc16_update(0, bytes_of(expected), expected.size()));
      EXPECT_EQ(index.proven_size(), index.size());
      reads_match(index, expected, threads + 7, c.reads);
    }
  }
}

TEST(EngineCycleIndex, TheStreamBehindOtherBytes) {
  const std::string stream = stream_of(mixed());
  const std::string file_bytes = std::string(1000, '#') + stream + random_bytes(20000, 48);
  const File file(file_bytes);
  CycleIndex index;
  ASSERT_TRUE(index.build(file.fd(), 1000, static_cast<std::int64_t>(stream.size()), 2));
  EXPECT_EQ(index.proven_size(), mixed().size());
  reads_match(index, mixed(), 3);
  EXPECT_EQ(index.cycles().front().start_bit, 0u);
  EXPECT_EQ(index.cycles()[1].start_bit, cycle_start_bit(1));
}

// Where the stream stops being provable: bytes up to there read, none from there on.
TEST(EngineCycleIndex, ReadsFailWhereTheStreamCannotBeProven) {
  const CodeList codes = reference_codes(mixed());
  const std::string stream = pack(codes);
  const auto with = [&](std::size_t k, std::size_t n, std::uint32_t code) {
    CodeList c = codes;
    c[code_place(c, k, n)].first = code;
    return pack(c);
  };
  const std::size_t cut_at = static_cast<std::size_t>(cycle_start_bit(5) / 8 + 5000);
  const struct {
    const char* what;
    std::string stream;
    std::int64_t given;    // the stream's bytes as the caller knows them
    std::size_t unproven;  // the first cycle that is not proven
  } rows[] = {
      {"a code above FREECODE in cycle 4", with(4, 2000, 4000), -1, 4},
      {"the stream cut in cycle 5", stream.substr(0, cut_at), -1, 5},
      {"the stream runs past the bytes given, in cycle 6", stream,
       static_cast<std::int64_t>(cycle_start_bit(6) / 8 + 100), 6},
      {"a full cycle without its CLEARCODE (cycle 2)", with(2, kCycleCodes, 300), -1, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const File file(row.stream);
    const std::string expected = sequential(row.stream);
    CycleIndex index;
    ASSERT_TRUE(index.build(file.fd(), 0, row.given, 2));
    EXPECT_EQ(index.size(), expected.size()) << "what the sequential decoder gives";
    EXPECT_EQ(index.crc(), crc16_update(0, bytes_of(expected), expected.size()));
    ASSERT_GT(index.cycles().size(), row.unproven);
    const CycleIndex::Cycle& bad = index.cycles()[row.unproven];
    EXPECT_FALSE(bad.proven);
    EXPECT_EQ(index.proven_size(), bad.out_at);
    std::vector<std::uint8_t> buf(4096);
    ASSERT_EQ(index.read(bad.out_at - 4096, buf.data(), 4096), 4096);
    EXPECT_EQ(
        expected.compare(bad.out_at - 4096, 4096, reinterpret_cast<const char*>(buf.data()), 4096),
        0);
    EXPECT_EQ(index.read(bad.out_at - 100, buf.data(), 4096), 100) << "short at the proven end";
    EXPECT_EQ(index.read(bad.out_at, buf.data(), 1), -1);
    EXPECT_EQ(index.read(bad.out_at + bad.size / 2, buf.data(), 10), -1);
  }
}

// The last data code the 3839th of its cycle, so that ENDCODE is one bit narrower than the
// reader expects, and ends on a byte boundary: at the end of the file, the reader finds
// the bit above it missing. It is the stream's proper end all the same.
TEST(EngineCycleIndex, NarrowEndCodeAtTheFilesEnd) {
  // The shortest prefix of random bytes with that many codes (a longer prefix never has
  // fewer).
  const std::string src = random_bytes(30000, 49);
  const std::size_t codes = 1 + kCycleCodes + 1 + 3839 + 1;
  std::size_t lo = 1;
  std::size_t hi = src.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (reference_codes(src.substr(0, mid)).size() < codes) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const std::string data = src.substr(0, lo);
  ASSERT_EQ(reference_codes(data).size(), codes);
  const std::string stream = stream_of(data);
  for (const bool at_end : {true, false}) {
    SCOPED_TRACE(at_end ? "at the file's end" : "bytes behind");
    const std::string bytes = at_end ? stream : stream + "\xFF\xFF";
    const File file(bytes);
    CycleIndex index;
    ASSERT_TRUE(index.build(file.fd(), 0, static_cast<std::int64_t>(stream.size()), 1));
    EXPECT_EQ(index.size(), data.size());
    EXPECT_EQ(index.proven_size(), data.size());
    reads_match(index, data, 5);
  }
}

// A file changed after the index was built: the cycles that changed fail to read.
TEST(EngineCycleIndex, AChangedFileFailsToRead) {
  const std::string stream = stream_of(mixed());
  std::vector<std::uint8_t> buf(100);
  {
    const File file(stream);
    CycleIndex index;
    ASSERT_TRUE(index.build(file.fd(), 0, -1, 2));
    const CycleIndex::Cycle c3 = index.cycles()[3];
    const CycleIndex::Cycle c7 = index.cycles()[7];
    std::string changed = stream.substr(static_cast<std::size_t>(c3.start_bit / 8) + 4000, 1);
    changed[0] = static_cast<char>(changed[0] ^ 0x10);
    file.rewrite(static_cast<std::size_t>(c3.start_bit / 8) + 4000, changed);
    EXPECT_EQ(index.read(c3.out_at + 10, buf.data(), 10), -1);
    EXPECT_EQ(index.read(c3.out_at + c3.size - 5, buf.data(), 10), -1);
    ASSERT_EQ(index.read(c7.out_at, buf.data(), 10), 10) << "an unchanged cycle";
    EXPECT_EQ(mixed().compare(c7.out_at, 10, reinterpret_cast<const char*>(buf.data()), 10), 0);
    file.cut(static_cast<std::size_t>(c7.start_bit / 8) + 100);
    EXPECT_EQ(index.read(c7.out_at + 1, buf.data(), 10), 10) << "kept from the read before";
    EXPECT_EQ(index.read(index.cycles()[8].out_at, buf.data(), 10), -1) << "cut off";
  }
  {
    // A stream cut by the end of the file ends well only if the file still ends there.
    const std::string cut = stream.substr(0, stream.size() - 3000);
    const File file(cut);
    CycleIndex index;
    ASSERT_TRUE(index.build(file.fd(), 0, -1, 0));
    const CycleIndex::Cycle last = index.cycles().back();
    ASSERT_GT(last.out_at, 0u);
    ASSERT_EQ(index.read(last.out_at - 10, buf.data(), 10), 10);
    EXPECT_EQ(index.read(last.out_at, buf.data(), 10), -1) << "a cut cycle is not proven";
  }
}

TEST(EngineCycleIndex, ReadsFromSeveralThreads) {
  const std::string stream = stream_of(mixed());
  const File file(stream);
  CycleIndex index;
  ASSERT_TRUE(index.build(file.fd(), 0, -1, 3));
  std::vector<std::thread> readers;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      std::mt19937 rng(static_cast<std::uint32_t>(t));
      std::vector<std::uint8_t> buf(9000);
      for (int i = 0; i < 40; ++i) {
        const std::uint64_t at = rng() % (mixed().size() - buf.size());
        if (index.read(at, buf.data(), buf.size()) != static_cast<long>(buf.size()) ||
            mixed().compare(at, buf.size(), reinterpret_cast<const char*>(buf.data()),
                            buf.size()) != 0) {
          ++wrong[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(EngineCycleIndex, AFailedReadFailsTheBuild) {
  CycleIndex index;
  EXPECT_FALSE(index.build(-1, 0, -1, 2));
  EXPECT_FALSE(index.build(-1, 0, -1, 0));
}

}  // namespace
}  // namespace vyko::test
