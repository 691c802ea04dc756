#include "console/console.h"
#include "platform/files/io_result.h"
#include "platform/process/exit.h"
#include "platform/terminal/keyboard.h"
#include "platform/text/text_output.h"

namespace vyko {

void CHECKIO(platform::FileVar& F) {
  const platform::IoFailure failure = platform::take_io_failure();
  const std::uint16_t R = failure.result;
  const std::uint16_t D = platform::dos_error();
  if (R == 0 && D == 0) return;

  // Why, in the host's words, on standard error; the report itself is the DOS program's.
  if (R != 0) platform::notice(printable(F.path) + ": " + platform::reason_of(failure));
  platform::end_line();
  const std::string report = "\aIOResult: " + format_no_decimals(R, 3) +
                             " DOS Error: " + format_no_decimals(D, 3) +
                             " while reading/writing File: " + printable(F.path);
  write_question(report);
  platform::end_line();
  end_question();

  // One session from the drain to the key, so that nothing typed in between echoes.
  platform::KeyboardSession session;
  drain_keyboard();
  write_question("Press any key to continue....\a");
  platform::end_line();
  end_question();
  wait_for_key_or_break();
  platform::end_line();
  platform::end_program(1);
}

}  // namespace vyko
