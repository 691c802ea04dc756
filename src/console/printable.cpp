/*
 * Copies text with each control byte replaced by '?', so the length stays.
 */
#include "console/console.h"
#include "platform/text/code_page.h"

namespace vyko {

std::string printable(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (platform::is_control_byte(static_cast<unsigned char>(c))) c = '?';
  }
  return r;
}

}  // namespace vyko
