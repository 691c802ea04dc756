// DECOMPRESSFILE on arbitrary bytes. The first byte picks the largest code width (9 to 13),
// the rest is the stream. Every call must end with $FFFF and report exactly what it wrote.
// At width 13, decompress_in_memory on the same bytes must give the same (all of them, or
// the stream's first part with the file going on behind it: then the same or a refusal),
// and so must the parallel restore (decompress_to_sink with helpers), on all the bytes and
// on the file cut in half, with the same last_bytes_read(); the first byte also picks its
// helpers (1 to 3) and the room of a helper (small ones send cycles to the calling thread).
#include <cstdint>
#include <vector>

#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"
#include "engine/crc16.h"
#include "engine/engine.h"
#include "engine/restore.h"

namespace {

// The parallel restore of the stream at the start of `in` against the sequential one.
bool parallel_restores_the_same(int in, unsigned threads, std::size_t room) {
  using namespace vyko;
  static std::vector<std::uint8_t> table(LZWH2);
  const int out = fuzz::scratch_file(3);
  RETURNREC seq;
  if (decompress_file_at(in, out, 0, &seq, table.data(), LZWBITS) != kEngineOk) return false;
  const std::int64_t seq_read = last_bytes_read();
  const std::string expected = fuzz::all_bytes(out);
  struct Held final : ByteSink {
    std::string bytes;
    bool put(const std::uint8_t* p, std::size_t n) override {
      bytes.append(reinterpret_cast<const char*>(p), n);
      return true;
    }
  } held;
  RestoreOptions options;
  options.threads = threads;
  options.held_cap = room;
  RETURNREC par;
  if (decompress_to_sink(in, held, 0, &par, table.data(), LZWBITS, options) != kEngineOk) {
    return false;
  }
  return par.FILESIZE == seq.FILESIZE && par.FILECRC == seq.FILECRC && held.bytes == expected &&
         last_bytes_read() == seq_read;
}

}  // namespace

int vyko_fuzz_decompress(const std::uint8_t* data, std::size_t size) {
  using namespace vyko;
  if (size == 0) return 0;
  fuzz::quiet_console();
  static std::vector<std::uint8_t> table(LZWH2);
  const auto width = static_cast<std::uint16_t>(9 + data[0] % 5);
  int in = fuzz::scratch_file(0);
  int out = fuzz::scratch_file(1);
  fuzz::put_bytes(in, data + 1, size - 1);
  RETURNREC rec;
  if (DECOMPRESSFILE(in, out, 0, &rec, table.data(), width) != kEngineOk) {
    fuzz::finding("decompress failed");
  }
  std::string restored = fuzz::all_bytes(out);
  if (rec.FILESIZE != static_cast<std::int32_t>(restored.size())) fuzz::finding("size");
  auto crc =
      crc16_update(0, reinterpret_cast<const std::uint8_t*>(restored.data()), restored.size());
  if (rec.FILECRC != crc) fuzz::finding("crc");
  if (width == LZWBITS) {
    std::vector<std::uint8_t> mem(restored.size() + 1);
    const auto same = [&](std::size_t given, bool all) {
      RETURNREC m;
      const std::uint16_t r =
          decompress_in_memory(data + 1, given, all, mem.data(), restored.size(), &m);
      if (r != kEngineOk) return !all;  // a refusal only where the file goes on
      return m.FILECRC == rec.FILECRC && m.FILESIZE == rec.FILESIZE &&
             restored.compare(0, restored.size(), reinterpret_cast<const char*>(mem.data()),
                              restored.size()) == 0;
    };
    if (!same(size - 1, true)) fuzz::finding("in memory, all of it");
    if (!same((size - 1) / 2, false)) fuzz::finding("in memory, half of it");

    const unsigned threads = 1 + (data[0] / 5) % 3;
    const std::size_t room = (data[0] / 15) % 4 == 0 ? 0 : std::size_t{4096} << (data[0] / 15) % 4;
    if (!parallel_restores_the_same(in, threads, room)) fuzz::finding("parallel, all of it");
    int cut = fuzz::scratch_file(2);
    fuzz::put_bytes(cut, data + 1, (size - 1) / 2);
    if (!parallel_restores_the_same(cut, threads, room)) fuzz::finding("parallel, half of it");
  }
  return 0;
}

namespace {
const bool registered_decompress = vyko::fuzz::register_target("decompress", vyko_fuzz_decompress);
}
