#include <algorithm>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/restore.h"
#include "platform/files/fd_io.h"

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

std::size_t read_input_once(std::uint8_t* buf, std::size_t n, EngineState& s) {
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
