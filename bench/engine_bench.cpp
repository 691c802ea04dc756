// Throughput of COMPRESSFILE and DECOMPRESSFILE, file to file, in MB/s of uncompressed data,
// and of compress_file_bounded with the input's size as the bound (as the add command calls
// it: on incompressible data it stops once the stream is longer than the file).
// restore/KIND/N: decompress_to_sink with N helper threads (0: the sequential decoder)
// into a file on a RAM disk (/dev/shm, else /tmp), as cp of the restored file would write
// it. index_build/KIND: a CycleIndex of the stream (4 helpers); index_tail/KIND: a read of
// the 4 KiB at the end of one of the last 16 cycles (more than the index keeps, so that
// each read decodes its cycle), the last one being the entry's end.
//
// Data: generated in-process (8 MiB each), or, when VYKO_BENCH_CORPUS names a directory
// holding text.bin, binary.bin, random.bin and zeros.bin, those files.
//
// Peak memory of a restore of a large entry, in processes of their own:
//   engine_bench make zeros|binary MB FILE   writes the stream of MB MB of such data to FILE
//   engine_bench peak FILE THREADS [all]     restores it to /dev/null, prints the time and
//                                            the process's peak resident size; `all`:
//                                            with helpers whatever the stream's size
// A restore as a whole process (to compare with cp, zstd -d):
//   engine_bench restore STREAM OUT THREADS  decompress_to_sink of the stream file STREAM
//                                            into a new file OUT
// Where helpers start to pay (the threshold of decompress_to_sink):
//   engine_bench threshold THREADS           restores the streams of prefixes of text and
//                                            binary data (16 KiB to 2 MiB) to a RAM disk,
//                                            with THREADS helpers and with none, in
//                                            alternating pairs; prints the median times
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/cycle_index.h"
#include "engine/engine.h"
#include "engine/restore.h"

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

std::string scratch_dir() {
  return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

void bench_restore(benchmark::State& st, const Sample* s, unsigned threads) {
  TempFile in(s->stream);
  const std::string path = scratch_dir() + "/vyko_bench_restored_" + std::to_string(::getpid());
  vyko::RETURNREC rec;
  vyko::RestoreOptions options;
  options.threads = threads;
  options.stream_size = static_cast<std::int64_t>(s->stream.size());
  for (auto _ : st) {
    st.PauseTiming();
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    st.ResumeTiming();
    vyko::DescriptorSink sink(out);
    if (vyko::decompress_to_sink(in.fd, sink, 0, &rec, g_table.data(), vyko::LZWBITS, options) !=
        vyko::kEngineOk)
      st.SkipWithError("restore failed");
    st.PauseTiming();
    ::close(out);
    st.ResumeTiming();
  }
  ::unlink(path.c_str());
  if (static_cast<std::size_t>(rec.FILESIZE) != s->data.size()) st.SkipWithError("size differs");
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * s->data.size()));
}

void bench_index_build(benchmark::State& st, const Sample* s) {
  TempFile in(s->stream);
  for (auto _ : st) {
    vyko::CycleIndex index;
    if (!index.build(in.fd, 0, static_cast<std::int64_t>(s->stream.size()), 4))
      st.SkipWithError("build failed");
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * s->data.size()));
}

void bench_index_tail(benchmark::State& st, const Sample* s) {
  TempFile in(s->stream);
  vyko::CycleIndex index;
  if (!index.build(in.fd, 0, static_cast<std::int64_t>(s->stream.size()), 4)) {
    st.SkipWithError("build failed");
    return;
  }
  const auto& cycles = index.cycles();
  std::vector<std::uint8_t> buf(4096);
  std::size_t i = 0;
  for (auto _ : st) {
    const auto& c = cycles[cycles.size() - 1 - i++ % std::min<std::size_t>(16, cycles.size())];
    const std::uint64_t end = c.out_at + c.size;
    const std::uint64_t at = end > buf.size() ? end - buf.size() : 0;
    if (index.read(at, buf.data(), buf.size()) < 0) st.SkipWithError("read failed");
  }
}

// The data of `kind`, `mb` MB of it, piece by piece into `fd`.
void write_generated(int fd, const std::string& kind, std::size_t mb) {
  std::mt19937 rng(3);
  for (std::size_t done = 0; done < mb * 1000000;) {
    std::string piece = kind == "zeros" ? make_zeros() : make_binary(rng);
    piece.resize(std::min(piece.size(), mb * 1000000 - done));
    if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::abort();
    done += piece.size();
  }
}

int make_stream(const std::string& kind, std::size_t mb, const char* path) {
  TempFile data("");
  write_generated(data.fd, kind, mb);
  ::lseek(data.fd, 0, SEEK_SET);
  int out = ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  vyko::RETURNREC rec;
  if (out < 0 ||
      vyko::COMPRESSFILE(data.fd, out, 0, &rec, g_table.data(), vyko::LZWBITS) != vyko::kEngineOk)
    return 1;
  std::printf("%s: %d bytes of stream, CRC %04X\n", path, rec.FILESIZE, rec.FILECRC);
  return ::close(out) == 0 ? 0 : 1;
}

int restore_file(const char* stream, const char* path, unsigned threads) {
  int in = ::open(stream, O_RDONLY);
  int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  vyko::RETURNREC rec;
  vyko::RestoreOptions options;
  options.threads = threads;
  options.stream_size = ::lseek(in, 0, SEEK_END);
  vyko::DescriptorSink sink(out);
  const bool ok = vyko::decompress_to_sink(in, sink, 0, &rec, g_table.data(), vyko::LZWBITS,
                                           options) == vyko::kEngineOk;
  return ok && ::close(out) == 0 ? 0 : 1;
}

int peak(const char* path, unsigned threads, bool all) {
  int in = ::open(path, O_RDONLY);
  int out = ::open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0) return 1;
  vyko::RETURNREC rec;
  vyko::RestoreOptions options;
  options.threads = threads;
  options.stream_size = ::lseek(in, 0, SEEK_END);
  if (all) options.parallel_from = 0;
  vyko::DescriptorSink sink(out);
  const auto start = std::chrono::steady_clock::now();
  if (vyko::decompress_to_sink(in, sink, 0, &rec, g_table.data(), vyko::LZWBITS, options) !=
      vyko::kEngineOk)
    return 1;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  std::printf("%s, %u helpers: %d bytes restored, CRC %04X, %.1f ms, peak resident %ld KiB\n", path,
              threads, rec.FILESIZE, rec.FILECRC, ms, use.ru_maxrss);
  return 0;
}

}  // namespace

// The median of `v`.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int threshold(unsigned threads) {
  std::mt19937 rng(1);
  const std::string path = scratch_dir() + "/vyko_bench_restored_" + std::to_string(::getpid());
  const std::pair<const char*, std::string> kinds[] = {{"text", make_text(rng)},
                                                       {"binary", make_binary(rng)}};
  std::printf("%-7s %9s %9s %12s %12s %7s\n", "data", "bytes", "stream", "sequential", "helpers",
              "ratio");
  for (const auto& [kind, data] : kinds) {
    for (std::size_t n = 16 << 10; n <= (2u << 20); n *= 2) {
      TempFile in(compress_to_string(data.substr(0, n)));
      const auto stream = ::lseek(in.fd, 0, SEEK_END);
      std::vector<double> times[2];
      for (int round = 0; round < 301; ++round) {
        for (int side = 0; side < 2; ++side) {
          int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          vyko::RestoreOptions options;
          options.threads = side == 0 ? 0 : threads;
          options.stream_size = stream;
          options.parallel_from = 0;
          vyko::DescriptorSink sink(out);
          vyko::RETURNREC rec;
          const auto start = std::chrono::steady_clock::now();
          if (vyko::decompress_to_sink(in.fd, sink, 0, &rec, g_table.data(), vyko::LZWBITS,
                                       options) != vyko::kEngineOk)
            return 1;
          times[side].push_back(
              std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                  .count());
          ::close(out);
        }
      }
      const double a = median(times[0]);
      const double b = median(times[1]);
      std::printf("%-7s %9zu %9ld %9.0f us %9.0f us %7.2f\n", kind, n, static_cast<long>(stream), a,
                  b, b / a);
    }
  }
  ::unlink(path.c_str());
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "threshold") {
    return threshold(static_cast<unsigned>(std::atoi(argv[2])));
  }
  if (argc == 5 && std::string(argv[1]) == "make") {
    return make_stream(argv[2], static_cast<std::size_t>(std::atol(argv[3])), argv[4]);
  }
  if (argc == 5 && std::string(argv[1]) == "restore") {
    return restore_file(argv[2], argv[3], static_cast<unsigned>(std::atoi(argv[4])));
  }
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "peak") {
    return peak(argv[2], static_cast<unsigned>(std::atoi(argv[3])), argc == 5);
  }
  const char* corpus = std::getenv("VYKO_BENCH_CORPUS");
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
    if (s.data.empty()) continue;
    s.stream = compress_to_string(s.data);
    samples.emplace_back(kind, std::move(s));
  }
  for (auto& [kind, s] : samples) {
    benchmark::RegisterBenchmark(("compress/" + kind).c_str(), bench_compress, &s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("compress_bounded/" + kind).c_str(), bench_compress_bounded, &s)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decompress/" + kind).c_str(), bench_decompress, &s)
        ->Unit(benchmark::kMillisecond);
  }
  for (auto& [kind, s] : samples) {
    for (const unsigned threads : {0u, 1u, 2u, 4u}) {
      benchmark::RegisterBenchmark(("restore/" + kind + "/" + std::to_string(threads)).c_str(),
                                   bench_restore, &s, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("index_build/" + kind).c_str(), bench_index_build, &s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("index_tail/" + kind).c_str(), bench_index_tail, &s)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
