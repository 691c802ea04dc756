/*
 * Holds the console's shared globals, which start and reset to zero.
 */
#include "console/console.h"

namespace vyko {

std::uint16_t INKEY = 0;
std::int32_t BEGINTIME = 0;
std::int32_t STARTTIME = 0;

void reset_console_state() {
  INKEY = 0;
  BEGINTIME = 0;
  STARTTIME = 0;
}

}  // namespace vyko
