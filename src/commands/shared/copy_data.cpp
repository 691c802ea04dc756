/*
 * Moves a byte count between two open files in blocks, checking each read before its bytes are
 * written, so a failure ends the program at the side that caused it.
 */
#include "commands/shared/copy_data.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "commands/shared/program_state.h"
#include "console/console.h"

namespace vyko {

std::int64_t copy_data(platform::FileVar& from, platform::FileVar& to, std::int64_t bytes) {
  std::vector<std::uint8_t> buffer(kCopyBlock);
  std::int64_t copied = 0;
  while (bytes > 0) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(bytes, static_cast<std::int64_t>(kCopyBlock)));
    std::size_t got = 0;
    platform::block_read(from, buffer.data(), want, &got);
    CHECKIO(from);
    std::size_t put = 0;
    platform::block_write(to, buffer.data(), got, &put);
    CHECKIO(to);
    if (put != got) end_disk_full(to.path);
    copied += static_cast<std::int64_t>(got);
    // Asked for 500 bytes and given 300, the loop has already written and counted the 300 before
    // it stops.
    if (got < want) break;  // `from` ends inside: nothing more to copy
    bytes -= static_cast<std::int64_t>(got);
  }
  return copied;
}

}  // namespace vyko
