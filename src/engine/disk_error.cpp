/*
 * Ends a failing engine call by throwing to its entry point; only for the shared `state` does it
 * clear the screen and print the message first.
 */
#include <string_view>

#include "engine/engine_state.h"
#include "platform/text/text_output.h"

namespace vyko::engine {

inline constexpr std::string_view kDiskErrorText =
    "\r\n\n\aSEVERE DISK I/O ERROR IN MODULE: VYKO1213.OBJ COMPRESS/DECOMPRESS\r\n\n"
    "CLEANING UP AND RETURNING TO CALLING ROUTINE\r\n\n\a";

void DISKERROR(const EngineState& s) {
  if (&s != &state) throw DiskErrorUnwind{};
  platform::clear_screen_if_terminal();
  platform::write_text(kDiskErrorText);
  throw DiskErrorUnwind{};
}

}  // namespace vyko::engine
