#include "console/console.h"

namespace vyko {

std::string printable(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = '?';
  }
  return r;
}

}  // namespace vyko
