#include "console/console.h"
#include "platform/exit.h"
#include "platform/io_result.h"
#include "platform/keyboard.h"
#include "platform/text_output.h"

namespace vyko {

void CHECKIO(platform::FileVar& F) {
  const std::uint16_t R = platform::take_io_result();
  const std::uint16_t D = platform::dos_error();
  if (R == 0 && D == 0) return;

  platform::end_line();
  platform::write_text("\aIOResult: ");
  platform::write_number(R, 3);
  platform::write_text(" DOS Error: ");
  platform::write_number(D, 3);
  platform::write_text(" while reading/writing File: ");
  platform::write_text(printable(F.path));
  platform::end_line();

  // One session from the drain to the key, so that nothing typed in between echoes.
  platform::KeyboardSession session;
  drain_keyboard();
  platform::write_text("Press any key to continue....\a");
  platform::end_line();
  wait_for_key_or_break();
  platform::end_line();
  platform::end_program(1);
}

}  // namespace vyko
