// DECOMPRESSFILE on arbitrary bytes. The first byte picks the largest code width (9 to 13),
// the rest is the stream. Every call must end with $FFFF and report exactly what it wrote.
// At width 13, decompress_in_memory on the same bytes must give the same (all of them, or
// the stream's first part with the file going on behind it: then the same or a refusal),
// and so must the parallel restore (decompress_to_sink with helpers), on all the bytes and
// on the file cut in half, with the same last_bytes_read(); the first byte also picks its
// helpers (1 to 3) and the room of a helper (small ones send cycles to the calling thread),
// which must say the stream ends where the decoder alone says it does. At every width, the
// bits from where the stream ends on must not matter: with all of them inverted the restore
// gives the same bytes and the same end (unless the stream ran into the end of the input).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"
#include "engine/crc16.h"
#include "engine/engine.h"
#include "engine/restore.h"

namespace {

// A sink that keeps every byte.
struct Held final : vyko::ByteSink {
  std::string bytes;
  bool put(const std::uint8_t* p, std::size_t n) override {
    bytes.append(reinterpret_cast<const char*>(p), n);
    return true;
  }
};

// decompress_to_sink of the stream at the start of `in`: its record, bytes and outcome.
struct SinkRun {
  bool ok = false;
  vyko::RETURNREC rec;
  std::string bytes;
  vyko::RestoreOutcome outcome;
};
SinkRun restore_into_memory(int in, std::uint16_t width, const vyko::RestoreOptions& options) {
  using namespace vyko;
  static std::vector<std::uint8_t> table(LZWH2);
  SinkRun r;
  Held held;
  r.ok = decompress_to_sink(in, held, 0, &r.rec, table.data(), width, options, &r.outcome) ==
         kEngineOk;
  r.bytes = std::move(held.bytes);
  return r;
}

// The bits of the stream from where it ends on, inverted, change nothing.
void end_is_where_it_says(const std::uint8_t* data, std::size_t size, std::uint16_t width) {
  using namespace vyko;
  const int in = fuzz::scratch_file(2);
  fuzz::put_bytes(in, data, size);
  const SinkRun first = restore_into_memory(in, width, RestoreOptions{});
  if (!first.ok) fuzz::finding("the restore into a sink failed");
  const std::uint64_t end = first.outcome.stream_bits;
  if (first.outcome.input_ended ? end != size * 8 : end > size * 8) {
    fuzz::finding("the stream ends beyond the input, or short of it when it ran into its end");
  }
  if (first.outcome.input_ended) return;
  std::vector<std::uint8_t> other(data, data + size);
  for (std::uint64_t bit = end; bit < size * 8; ++bit) {
    other[bit / 8] = static_cast<std::uint8_t>(other[bit / 8] ^ (1u << (bit % 8)));
  }
  fuzz::put_bytes(in, other.data(), other.size());
  const SinkRun second = restore_into_memory(in, width, RestoreOptions{});
  if (!second.ok || second.bytes != first.bytes || second.rec.FILECRC != first.rec.FILECRC ||
      second.outcome.stream_bits != end || second.outcome.input_ended) {
    fuzz::finding("the bits behind the stream's end changed the restore");
  }
}

// The parallel restore of the stream at the start of `in` against the sequential one.
bool parallel_restores_the_same(int in, unsigned threads, std::size_t room) {
  using namespace vyko;
  static std::vector<std::uint8_t> table(LZWH2);
  const int out = fuzz::scratch_file(3);
  RETURNREC seq;
  if (decompress_file_at(in, out, 0, &seq, table.data(), LZWBITS) != kEngineOk) return false;
  const std::int64_t seq_read = last_bytes_read();
  const std::string expected = fuzz::all_bytes(out);
  RestoreOptions options;
  options.threads = threads;
  options.held_cap = room;
  const SinkRun par = restore_into_memory(in, LZWBITS, options);
  if (!par.ok) return false;
  const std::int64_t par_read = last_bytes_read();
  const SinkRun alone = restore_into_memory(in, LZWBITS, RestoreOptions{});
  return par.rec.FILESIZE == seq.FILESIZE && par.rec.FILECRC == seq.FILECRC &&
         par.bytes == expected && par_read == seq_read &&
         par.outcome.stream_bits == alone.outcome.stream_bits &&
         par.outcome.input_ended == alone.outcome.input_ended;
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
  end_is_where_it_says(data + 1, size - 1, width);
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
