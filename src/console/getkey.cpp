#include "console/console.h"
#include "platform/break_signal.h"
#include "platform/exit.h"
#include "platform/keyboard.h"

namespace vyko {

void GETKEY() {
  INKEY = 0;
  if (platform::key_status()) INKEY = platform::read_key();
}

void drain_keyboard() {
  // A script has no typing ahead: its next byte answers the next question.
  if (platform::keyboard_is_script()) return;
  platform::KeyboardSession session;
  do {
    GETKEY();
  } while (INKEY != 0 && !platform::keyboard_input_ended());
}

void wait_for_key_or_break() {
  wait_for_key();
  if (INKEY == platform::KEY_CTRL_C) platform::end_program(platform::BREAK_EXIT_CODE);
}

void wait_for_key() {
  platform::KeyboardSession session;
  GETKEY();
  while (INKEY == 0) {
    platform::idle_until_input(50);
    GETKEY();
  }
}

}  // namespace vyko
