// DECOMPRESSFILE on arbitrary bytes. The first byte picks the largest code width (9 to 13),
// the rest is the stream. Every call must end with $FFFF and report exactly what it wrote.
// At width 13, decompress_in_memory on the same bytes must give the same (all of them, or
// the stream's first part with the file going on behind it: then the same or a refusal).
#include <cstdint>
#include <vector>

#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"
#include "engine/crc16.h"
#include "engine/engine.h"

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
  }
  return 0;
}

namespace {
const bool registered_decompress = vyko::fuzz::register_target("decompress", vyko_fuzz_decompress);
}
