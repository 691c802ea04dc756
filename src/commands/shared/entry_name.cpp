#include "commands/shared/entry_name.h"

#include <algorithm>
#include <cstddef>

#include "archive/file_header.h"
#include "platform/text/code_page.h"

namespace vyko {

bool is_bare_file_name(const std::array<std::uint8_t, 13>& FILENAME) {
  const std::size_t n = FILENAME[0];
  if (n == 0 || n > FILENAME.size() - 1) return false;
  if (n == 1 && FILENAME[1] == '.') return false;
  if (n == 2 && FILENAME[1] == '.' && FILENAME[2] == '.') return false;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::uint8_t b = FILENAME[i];
    if (b < 32 || b == ':' || b == '\\' || b == '/') return false;
  }
  return true;
}

std::optional<std::string> output_host_name(const std::array<std::uint8_t, 13>& FILENAME) {
  if (!is_bare_file_name(FILENAME)) return std::nullopt;
  std::string host;
  if (!platform::host_name_of(field_string(FILENAME), host)) return std::nullopt;
  const bool plain = std::none_of(host.begin(), host.end(), [](char c) {
    return c == '/' || platform::is_control_byte(static_cast<unsigned char>(c));
  });
  if (!plain) return std::nullopt;
  return host;
}

}  // namespace vyko
