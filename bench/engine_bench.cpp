// Throughput of COMPRESSFILE and DECOMPRESSFILE, file to file, in MB/s of uncompressed data,
// and of compress_file_bounded with the input's size as the bound (as the add command calls
// it: on incompressible data it stops once the stream is longer than the file).
//
// Data: generated in-process (8 MiB each), or, when VYKO_BENCH_CORPUS names a directory
// holding text.bin, binary.bin, random.bin and zeros.bin, those files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

// 8u << 20 is 8,388,608 bytes. The text and binary generators run past it and are cut back, so
// every generated sample has the same length.
constexpr std::size_t kGenerated = 8u << 20;

// A file that is missing, unreadable or empty gives "" alike, and main then leaves that sample
// out.
std::string read_file(const std::string& path) {
  std::string r;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return r;
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    r.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return r;
}

// Text-like: words from a small vocabulary with a skewed choice, lines and punctuation.
std::string make_text(std::mt19937& rng) {
  static const char* words[] = {"the",      "of",   "and",      "to",   "in",      "is",
                                "that",     "for",  "it",       "with", "as",      "was",
                                "on",       "be",   "by",       "this", "archive", "file",
                                "compress", "data", "return",   "int",  "const",   "struct",
                                "static",   "void", "unsigned", "char", "license", "software"};
  std::string s;
  // Low numbers are the likeliest: 0 comes up 15% of the time, 1 about 12.75%. The draw has no
  // upper limit, so the modulo below wraps it into the 30 words; a 31 picks index 1, "of".
  std::geometric_distribution<int> pick(0.15);
  while (s.size() < kGenerated) {
    s += words[static_cast<std::size_t>(pick(rng)) % std::size(words)];
    s += (rng() % 11 == 0) ? ".\n" : " ";
  }
  s.resize(kGenerated);
  return s;
}

// Binary-like: records of small integers, repeated fields and some noise.
std::string make_binary(std::mt19937& rng) {
  std::string s;
  while (s.size() < kGenerated) {
    // One draw decides a whole record. For v = 0x12345678 the bytes are 48 8B, then 08 (low four
    // bits), 01 (0x123456 % 5), no zeros (0x1234 % 4 is 0), and the noise byte 12, because 0x123 %
    // 3 is 0.
    std::uint32_t v = static_cast<std::uint32_t>(rng());
    s += static_cast<char>(0x48);
    s += static_cast<char>(0x8B);
    s += static_cast<char>(v & 0x0F);
    s += static_cast<char>((v >> 8) % 5);
    s.append(static_cast<std::size_t>((v >> 16) % 4), '\0');
    if ((v >> 20) % 3 == 0) s += static_cast<char>(v >> 24);
  }
  s.resize(kGenerated);
  return s;
}

std::string make_random(std::mt19937& rng) {
  std::string s(kGenerated, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string make_zeros() {
  return std::string(kGenerated, '\0');
}

// The stream is what compress_to_string makes of the data, so the decompress benchmark can check
// its size against the original.
struct Sample {
  std::string data;
  std::string stream;
};

// The name is unlinked at once, so the file lives only as long as its descriptor and a run that
// aborts leaves nothing behind. Writing the content leaves the position at its end, which is why
// the compressing callers seek to 0 first.
struct TempFile {
  int fd = -1;
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/vyko_bench_XXXXXX";
    fd = ::mkstemp(name);
    ::unlink(name);
    if (fd >= 0 &&
        ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      std::abort();
    }
  }
  ~TempFile() {
    if (fd >= 0) ::close(fd);
  }
};

// One work table serves every engine call here, so the calls must run one at a time; threaded
// benchmarks would each need their own.
std::vector<unsigned char> g_table(vyko::LZWH1 + 16);

std::string compress_to_string(const std::string& data) {
  TempFile in(data), out("");
  ::lseek(in.fd, 0, SEEK_SET);
  vyko::RETURNREC rec;
  if (vyko::COMPRESSFILE(in.fd, out.fd, 0, &rec, g_table.data(), vyko::LZWBITS) !=
      vyko::kEngineOk) {
    std::abort();
  }
  // The record's FILESIZE is the length of the stream just written. pread takes it from offset 0,
  // wherever the writing left the descriptor.
  std::string r(static_cast<std::size_t>(rec.FILESIZE), '\0');
  if (::pread(out.fd, r.data(), r.size(), 0) != static_cast<ssize_t>(r.size())) std::abort();
  return r;
}

void bench_compress(benchmark::State& st, const Sample* s) {
  TempFile in(s->data);
  int out = ::open("/dev/null", O_WRONLY);
  vyko::RETURNREC rec;
  // Each pass must rewind the input, since the one before has read it to the end.
  for (auto _ : st) {
    ::lseek(in.fd, 0, SEEK_SET);
    if (vyko::COMPRESSFILE(in.fd, out, 0, &rec, g_table.data(), vyko::LZWBITS) != vyko::kEngineOk)
      st.SkipWithError("compress failed");
  }
  ::close(out);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * s->data.size()));
  // rec holds the last pass only, which is enough because each pass compresses the same bytes. A 2
  // MiB stream from 8 MiB of data shows as 25.
  st.counters["ratio%"] =
      100.0 * static_cast<double>(rec.FILESIZE) / static_cast<double>(s->data.size());
}

void bench_compress_bounded(benchmark::State& st, const Sample* s) {
  TempFile in(s->data);
  int out = ::open("/dev/null", O_WRONLY);
  vyko::RETURNREC rec;
  vyko::CompressOutcome outcome;
  for (auto _ : st) {
    ::lseek(in.fd, 0, SEEK_SET);
    if (vyko::compress_file_bounded(in.fd, out, 0, &rec, g_table.data(), vyko::LZWBITS,
                                    static_cast<std::int64_t>(s->data.size()),
                                    &outcome) != vyko::kEngineOk)
      st.SkipWithError("compress failed");
  }
  ::close(out);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * s->data.size()));
  // 100 means the whole input was read; a lower figure shows how early the bound stopped the work.
  // The rate above still counts the full size, so an early stop shows up as a higher speed.
  st.counters["read%"] =
      100.0 * static_cast<double>(outcome.bytes_read) / static_cast<double>(s->data.size());
}

void bench_decompress(benchmark::State& st, const Sample* s) {
  TempFile in(s->stream);
  int out = ::open("/dev/null", O_WRONLY);
  vyko::RETURNREC rec;
  for (auto _ : st) {
    if (vyko::DECOMPRESSFILE(in.fd, out, 0, &rec, g_table.data(), vyko::LZWBITS) != vyko::kEngineOk)
      st.SkipWithError("decompress failed");
  }
  ::close(out);
  // The output went to /dev/null, so only the length reported by the last pass can be compared,
  // not the bytes.
  if (static_cast<std::size_t>(rec.FILESIZE) != s->data.size()) st.SkipWithError("size differs");
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * s->data.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const char* corpus = std::getenv("VYKO_BENCH_CORPUS");
  // The fixed seed repeats the same data from run to run. The generators draw from this one
  // sequence in the order of kinds, so a change to one also changes the samples made after it.
  std::mt19937 rng(1);
  static std::vector<std::pair<std::string, Sample>> samples;
  const char* kinds[] = {"text", "binary", "random", "zeros"};
  for (const char* kind : kinds) {
    Sample s;
    if (corpus) {
      s.data = read_file(std::string(corpus) + "/" + kind + ".bin");
    } else {
      std::string k = kind;
      s.data = k == "text"     ? make_text(rng)
               : k == "binary" ? make_binary(rng)
               : k == "random" ? make_random(rng)
                               : make_zeros();
    }
    // The ratio% and read% counters divide by the data size, so an empty sample must not get
    // through.
    if (s.data.empty()) continue;
    // Compressed once here, outside any timed loop.
    s.stream = compress_to_string(s.data);
    samples.emplace_back(kind, std::move(s));
  }
  // Registration waits until the vector is complete, because each benchmark keeps a pointer to its
  // element and a later emplace_back could move them all.
  for (auto& [kind, s] : samples) {
    benchmark::RegisterBenchmark(("compress/" + kind).c_str(), bench_compress, &s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("compress_bounded/" + kind).c_str(), bench_compress_bounded, &s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decompress/" + kind).c_str(), bench_decompress, &s)
        ->Unit(benchmark::kMillisecond);
  }
  // The samples exist before the flags are parsed, so even a filtered run pays for building them.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
