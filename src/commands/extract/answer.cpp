#include "commands/extract/answer.h"

#include <cstdint>

#include "console/console.h"
#include "platform/process/exit.h"
#include "platform/terminal/keyboard.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {
inline constexpr std::uint16_t kScanY = 0x15;
}

bool ask_yes(std::string_view question) {
  // One session from the drain to the key, so that nothing typed in between echoes.
  platform::KeyboardSession session;
  drain_keyboard();
  write_question(question);
  wait_for_key();
  end_question();
  if (INKEY == platform::kKeyCtrlC) platform::end_program_by_break();
  return (INKEY >> 8) == kScanY;
}

}  // namespace vyko
