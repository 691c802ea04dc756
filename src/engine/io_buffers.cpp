#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/restore.h"
#include "platform/fd_io.h"

namespace vyko::engine {

EngineState state;
constinit thread_local EngineState memory_state{};

}  // namespace vyko::engine

namespace vyko {

std::int64_t last_bytes_read() {
  return engine::state.bytes_read;
}

}  // namespace vyko

namespace vyko::engine {

std::size_t read_input(std::uint8_t* buf, std::size_t n, EngineState& s) {
  if (s.source != nullptr) {
    // The bytes the file holds there; fewer when they run out. Unless the file ends there
    // too, the file would have more: the decoder refuses a stream that needs them.
    const std::size_t got = std::min(n, s.source_left);
    std::memcpy(buf, s.source, got);
    s.source += got;
    s.source_left -= got;
    s.bytes_read += static_cast<std::int64_t>(got);
    return got;
  }
  // Reads of any state but the descriptor entry points' do not flush the console: they may
  // run beside the main thread.
  const bool plain = &s != &state;
  long got = s.in_at >= 0        ? (plain ? platform::fd_pread_plain(s.INFILE, buf, n, s.in_at)
                                          : platform::fd_pread(s.INFILE, buf, n, s.in_at))
             : s.sink != nullptr ? platform::fd_read_plain(s.INFILE, buf, n)
                                 : platform::fd_read(s.INFILE, buf, n);
  if (got < 0) DISKERROR(s);
  if (s.in_at >= 0) s.in_at += got;
  s.bytes_read += got;
  return static_cast<std::size_t>(got);
}

namespace {

// A known rest of the input up to this size is read whole, with one host read, and INBUF is
// filled from it: a file of a few INBUFs' size takes one read instead of several.
inline constexpr std::size_t kWholeRead = 128 * 1024;

// This thread's block for such reads, made by its first one (its pages cost nothing until
// a read fills them).
struct WholeBlock {
  std::uint8_t* bytes = nullptr;
  WholeBlock() = default;
  WholeBlock(const WholeBlock&) = delete;
  WholeBlock& operator=(const WholeBlock&) = delete;
  ~WholeBlock() { std::free(bytes); }
};
thread_local WholeBlock whole_block;

// Reads the rest of the input, known to be small, into this thread's block.
void read_whole(EngineState& s) {
  if (whole_block.bytes == nullptr) {
    whole_block.bytes = static_cast<std::uint8_t*>(std::malloc(kWholeRead));
    if (whole_block.bytes == nullptr) return;  // read as usual
  }
  const long got = platform::fd_read_once(
      s.INFILE, whole_block.bytes, static_cast<std::size_t>(s.input_left), s.sink == nullptr);
  if (got < 0) DISKERROR(s);
  s.input_left = got == 0 ? 0 : s.input_left - got;
  s.whole_at = 0;
  s.whole_end = static_cast<std::size_t>(got);
}

}  // namespace

std::size_t read_input_once(std::uint8_t* buf, std::size_t n, EngineState& s) {
  if (s.whole_at == s.whole_end && s.input_left > static_cast<std::int64_t>(n) &&
      s.input_left <= static_cast<std::int64_t>(kWholeRead)) {
    read_whole(s);
  }
  if (s.whole_at < s.whole_end) {
    const std::size_t k = std::min(n, s.whole_end - s.whole_at);
    std::memcpy(buf, whole_block.bytes + s.whole_at, k);
    s.whole_at += k;
    s.bytes_read += static_cast<std::int64_t>(k);
    return k;
  }
  if (s.input_left >= 0) {
    if (s.input_left == 0) return 0;  // all the bytes the caller counted on
    n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(n), s.input_left));
  }
  const long got = platform::fd_read_once(s.INFILE, buf, n, s.sink == nullptr);
  if (got < 0) DISKERROR(s);
  s.bytes_read += got;
  if (s.input_left >= 0) s.input_left = got == 0 ? 0 : s.input_left - got;
  return static_cast<std::size_t>(got);
}

void write_output(const std::uint8_t* p, std::size_t n, EngineState& s) {
  s.BYTESOUT += static_cast<std::uint32_t>(n);
  if (s.sink != nullptr) {
    const std::size_t done = s.BYTESOUT - n;
    if (n > s.sink_cap - done) DISKERROR(s);
    std::memcpy(s.sink + done, p, n);
    return;
  }
  if (s.out_sink != nullptr) {
    if (!s.out_sink->put(p, n)) DISKERROR(s);
    return;
  }
  if (s.OUTFILE == kDiscardOutput) return;
  long put = s.out_at >= 0 ? platform::fd_pwrite(s.OUTFILE, p, n, s.out_at)
                           : platform::fd_write(s.OUTFILE, p, n);
  if (s.out_at >= 0 && put > 0) s.out_at += put;
  // A full disk shows as a short count; it must not pass as success.
  if (put < 0 || static_cast<std::size_t>(put) != n) DISKERROR(s);
}

}  // namespace vyko::engine
