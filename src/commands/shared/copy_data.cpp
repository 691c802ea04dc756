#include "commands/shared/copy_data.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "commands/shared/program_state.h"
#include "console/console.h"
#include "engine/crc16.h"
#include "platform/files/io_result.h"

namespace vyko {

namespace {

// copy_data, or with no `to` the same reads without the writes.
std::int64_t move_data(platform::FileVar& from, platform::FileVar* to, std::int64_t bytes,
                       std::uint16_t* crc, bool* failed) {
  std::vector<std::uint8_t> buffer(kCopyBlock);
  std::int64_t copied = 0;
  while (bytes > 0) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(bytes, static_cast<std::int64_t>(kCopyBlock)));
    std::size_t got = 0;
    platform::block_read(from, buffer.data(), want, &got);
    std::size_t put = got;
    if (failed == nullptr) {
      CHECKIO(from);
      if (to != nullptr) {
        platform::block_write(*to, buffer.data(), got, &put);
        CHECKIO(*to);
        if (put != got) end_disk_full(to->path);
      }
    } else {
      if (to != nullptr) platform::block_write(*to, buffer.data(), got, &put);
      if (platform::io_result_pending() || put != got) {
        *failed = true;
        break;
      }
    }
    if (crc != nullptr) *crc = crc16_update(*crc, buffer.data(), got);
    copied += static_cast<std::int64_t>(got);
    if (got < want) break;  // `from` ends inside: nothing more to copy
    bytes -= static_cast<std::int64_t>(got);
  }
  return copied;
}

}  // namespace

std::int64_t copy_data(platform::FileVar& from, platform::FileVar& to, std::int64_t bytes,
                       std::uint16_t* crc, bool* failed) {
  return move_data(from, &to, bytes, crc, failed);
}

std::int64_t read_data(platform::FileVar& from, std::int64_t bytes, std::uint16_t* crc,
                       bool* failed) {
  return move_data(from, nullptr, bytes, crc, failed);
}

}  // namespace vyko
