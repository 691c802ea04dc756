// CycleIndex on arbitrary bytes. Byte 0 picks the helpers (0 to 3) that build the index,
// byte 1 how many of the bytes after it the stream is said to hold (0: all of them up to
// the file's end; else that share of them), the rest is the file with the stream at its
// start. The index must give the sequential decoder's size and CRC, prove no more than it
// has, and every read must give the sequential decoder's bytes below proven_size() and fail
// from there on (end at size() when all of it is proven).
#include "engine/cycle_index.h"

#include <cstdint>
#include <vector>

#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"
#include "engine/crc16.h"
#include "engine/engine.h"

int vyko_fuzz_cycle_index(const std::uint8_t* data, std::size_t size) {
  using namespace vyko;
  if (size < 2) return 0;
  fuzz::quiet_console();
  static std::vector<std::uint8_t> table(LZWH2);
  const int in = fuzz::scratch_file(0);
  const int out = fuzz::scratch_file(1);
  const std::size_t file_size = size - 2;
  fuzz::put_bytes(in, data + 2, file_size);
  RETURNREC rec;
  if (decompress_file_at(in, out, 0, &rec, table.data(), LZWBITS) != kEngineOk) {
    fuzz::finding("sequential restore failed");
  }
  const std::string expected = fuzz::all_bytes(out);

  const unsigned threads = data[0] % 4;
  const std::int64_t given =
      data[1] == 0 ? -1 : static_cast<std::int64_t>(file_size * data[1] / 255);
  CycleIndex index;
  if (!index.build(in, 0, given, threads)) fuzz::finding("build failed");
  if (index.size() != expected.size() || index.crc() != rec.FILECRC) fuzz::finding("size or crc");
  if (index.proven_size() > index.size()) fuzz::finding("proven beyond the end");
  std::uint64_t total = 0;
  for (const CycleIndex::Cycle& c : index.cycles()) {
    if (c.out_at != total) fuzz::finding("cycles not one behind the other");
    total += c.size;
  }
  if (total != index.size()) fuzz::finding("cycles do not add up");

  // Reads at offsets drawn from the input, and one of everything.
  const std::uint64_t proven = index.proven_size();
  std::vector<std::uint8_t> buf(expected.size() + 1);
  std::uint32_t draw = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) draw = (draw ^ data[i]) * 16777619u;
  for (int i = 0; i <= 12; ++i) {
    draw = draw * 1103515245u + 12345u;
    const std::uint64_t at = i == 0 ? 0 : draw % (expected.size() + 2);
    draw = draw * 1103515245u + 12345u;
    const std::size_t n = i == 0 ? buf.size() : draw % (buf.size() + 1);
    const long got = index.read(at, buf.data(), n);
    if (at < proven) {
      const auto want = static_cast<long>(std::min<std::uint64_t>(n, proven - at));
      if (got != want) fuzz::finding("a proven read came short or failed");
      if (expected.compare(static_cast<std::size_t>(at), static_cast<std::size_t>(got),
                           reinterpret_cast<const char*>(buf.data()),
                           static_cast<std::size_t>(got)) != 0) {
        fuzz::finding("a read gave other bytes than the sequential decoder");
      }
    } else if (proven == index.size() && at >= proven) {
      if (got != 0) fuzz::finding("a read past the end");
    } else if (got != -1) {
      fuzz::finding("a read of unproven bytes did not fail");
    }
  }
  return 0;
}

namespace {
const bool registered_cycle_index =
    vyko::fuzz::register_target("cycle_index", vyko_fuzz_cycle_index);
}
