#include "engine/engine_state.h"
#include "platform/fd_io.h"

namespace vyko::engine {

EngineState state;

std::size_t read_input(std::uint8_t* buf, std::size_t n) {
  long got = platform::fd_read(state.INFILE, buf, n);
  if (got < 0) DISKERROR();
  return static_cast<std::size_t>(got);
}

void write_output(const std::uint8_t* p, std::size_t n) {
  state.BYTESOUT += static_cast<std::uint32_t>(n);
  long put = platform::fd_write(state.OUTFILE, p, n);
  // A full disk shows as a short count; it must not pass as success.
  if (put < 0 || static_cast<std::size_t>(put) != n) DISKERROR();
}

}  // namespace vyko::engine
