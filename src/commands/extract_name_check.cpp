/*
 * Tests a length-prefixed name, bounding its length before reading its characters.
 */
#include "commands/extract_name_check.h"

#include <cstddef>

namespace vyko {

bool is_bare_file_name(const std::array<std::uint8_t, 13>& FILENAME) {
  const std::size_t n = FILENAME[0];
  // A length byte of 200 would otherwise send the loop past the 13-byte array.
  if (n == 0 || n > FILENAME.size() - 1) return false;
  if (n == 1 && FILENAME[1] == '.') return false;
  if (n == 2 && FILENAME[1] == '.' && FILENAME[2] == '.') return false;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::uint8_t b = FILENAME[i];
    if (b < 32 || b == ':' || b == '\\' || b == '/') return false;
  }
  return true;
}

}  // namespace vyko
