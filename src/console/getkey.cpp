#include "console/console.h"
#include "platform/process/exit.h"
#include "platform/terminal/keyboard.h"
#include "platform/text/text_output.h"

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

namespace {

// The keyboard is a person at a terminal who cannot see standard output.
bool keyboard_sees_no_screen() {
  return !platform::keyboard_is_script() && !platform::stdout_is_terminal() &&
         platform::stderr_is_terminal();
}

}  // namespace

void write_question(std::string_view text) {
  platform::write_text(text);
  if (keyboard_sees_no_screen()) platform::write_to_stderr(text);
}

void end_question() {
  if (keyboard_sees_no_screen()) platform::write_to_stderr("\n");
}

void wait_for_key_or_break() {
  wait_for_key();
  if (INKEY == platform::kKeyCtrlC) platform::end_program_by_break();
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
