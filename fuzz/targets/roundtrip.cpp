// COMPRESSFILE then DECOMPRESSFILE. The first byte picks the largest code width (9 to 13),
// the rest is the input. The stream must equal the one a plain dictionary encoder builds,
// restore the input and carry the same CRC both ways.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"
#include "engine/crc16.h"
#include "engine/engine.h"

namespace {

// The stream of `in` by the format's rules, with a hash map for the dictionary.
std::string plain_stream(const std::uint8_t* in, std::size_t n, unsigned maxwidth) {
  std::string out;
  std::uint64_t bits = 0;
  unsigned nbits = 0;
  unsigned width = 9;
  auto put = [&](std::uint32_t code) {
    bits |= static_cast<std::uint64_t>(code) << nbits;
    nbits += width;
    while (nbits >= 8) {
      out += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      nbits -= 8;
    }
  };
  std::unordered_map<std::uint32_t, std::uint32_t> dict;
  std::uint32_t next = 258;
  put(256);
  std::uint32_t w = n > 0 ? in[0] : 0;
  for (std::size_t i = 1; i < n; ++i) {
    auto found = dict.find(w << 8 | in[i]);
    if (found != dict.end()) {
      w = found->second;
      continue;
    }
    std::uint32_t code = next;
    if (code < (1u << maxwidth)) dict[w << 8 | in[i]] = next++;
    put(w);
    if (code >= (1u << width)) {
      if (width < maxwidth) {
        ++width;
      } else {
        put(256);
        dict.clear();
        next = 258;
        width = 9;
      }
    }
    w = in[i];
  }
  put(w);
  put(257);
  if (nbits > 0) out += static_cast<char>(bits & 0xFF);
  return out;
}

}  // namespace

int vyko_fuzz_roundtrip(const std::uint8_t* data, std::size_t size) {
  using namespace vyko;
  if (size == 0) return 0;
  fuzz::quiet_console();
  static std::vector<std::uint8_t> table(LZWH1);
  const auto width = static_cast<std::uint16_t>(9 + data[0] % 5);
  const std::uint8_t* input = data + 1;
  const std::size_t n = size - 1;
  int in = fuzz::scratch_file(0);
  int mid = fuzz::scratch_file(1);
  int out = fuzz::scratch_file(2);
  fuzz::put_bytes(in, input, n);
  RETURNREC packed, restored;
  if (COMPRESSFILE(in, mid, 0, &packed, table.data(), width) != kEngineOk) {
    fuzz::finding("compress failed");
  }
  std::string stream = fuzz::all_bytes(mid);
  if (packed.FILESIZE != static_cast<std::int32_t>(stream.size())) fuzz::finding("stream size");
  if (stream != plain_stream(input, n, width)) fuzz::finding("stream differs");
  // Into memory (the add command's helper threads): the same stream and record.
  static std::vector<std::uint8_t> held;
  held.resize(stream_bound(static_cast<std::int64_t>(n)));
  RETURNREC in_memory;
  if (::lseek(in, 0, SEEK_SET) != 0 || compress_to_memory(in, held.data(), held.size(), &in_memory,
                                                          width, kNoBound, nullptr) != kEngineOk) {
    fuzz::finding("compress into memory failed");
  }
  if (in_memory.FILESIZE != packed.FILESIZE || in_memory.FILECRC != packed.FILECRC ||
      std::string(held.begin(), held.begin() + in_memory.FILESIZE) != stream) {
    fuzz::finding("stream in memory differs");
  }
  // Bounded by the input's size, as the add command bounds it: cut short exactly when the
  // stream is longer, holding the stream so far (the last byte may lack later bits).
  CompressOutcome outcome;
  RETURNREC bounded;
  const auto bound = static_cast<std::int64_t>(n);
  const std::size_t room = std::min(held.size(), n + 2);
  if (::lseek(in, 0, SEEK_SET) != 0 ||
      compress_to_memory(in, held.data(), room, &bounded, width, bound, &outcome) != kEngineOk) {
    fuzz::finding("bounded compress failed");
  }
  const auto kept = static_cast<std::size_t>(bounded.FILESIZE);
  const auto held_first = [&](std::size_t k) {
    return std::string(reinterpret_cast<const char*>(held.data()), k);
  };
  if (outcome.cut_short != (stream.size() > n)) fuzz::finding("cut short differs");
  if (outcome.cut_short
          ? kept <= n || kept > stream.size() || held_first(kept - 1) != stream.substr(0, kept - 1)
          : kept != stream.size() || outcome.bytes_read != bound || held_first(kept) != stream) {
    fuzz::finding("bounded stream differs");
  }
  if (DECOMPRESSFILE(mid, out, 0, &restored, table.data(), width) != kEngineOk) {
    fuzz::finding("decompress failed");
  }
  std::string back = fuzz::all_bytes(out);
  std::string want =
      n > 0 ? std::string(reinterpret_cast<const char*>(input), n) : std::string(1, '\0');
  if (back != want) fuzz::finding("round trip differs");
  if (n > 0 && restored.FILECRC != packed.FILECRC) fuzz::finding("crc differs");
  if (packed.FILECRC != crc16_update(0, input, n)) fuzz::finding("crc of input");
  return 0;
}

namespace {
const bool registered_roundtrip = vyko::fuzz::register_target("roundtrip", vyko_fuzz_roundtrip);
}
