/*
 * Decides whether a stored name may become a host file name, first on its code page bytes and then
 * on the converted text; a name failing either check yields no value.
 */
#include "commands/shared/entry_name.h"

#include <algorithm>
#include <cstddef>

#include "archive/file_header.h"
#include "platform/text/code_page.h"

namespace vyko {

bool is_bare_file_name(const std::array<std::uint8_t, 13>& FILENAME) {
  // The field read as every command reads it: a length byte beyond it means all of it.
  const std::string name = field_string(FILENAME);
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Without the cast, bytes from 128 up would be negative where char is signed, and so refused
    // as below 32.
    const auto b = static_cast<unsigned char>(c);
    return b < 32 || b == ':' || b == '\\' || b == '/';
  });
}

std::optional<std::string> output_host_name(const std::array<std::uint8_t, 13>& FILENAME) {
  if (!is_bare_file_name(FILENAME)) return std::nullopt;
  std::string host;
  if (!platform::host_name_of(field_string(FILENAME), host)) return std::nullopt;
  // Checked again because the conversion decides which characters the host sees.
  const bool plain = std::none_of(host.begin(), host.end(), [](char c) {
    return c == '/' || platform::is_control_byte(static_cast<unsigned char>(c));
  });
  if (!plain) return std::nullopt;
  return host;
}

}  // namespace vyko
