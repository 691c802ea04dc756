#include "console/console.h"
#include "platform/exit.h"
#include "platform/text_output.h"

namespace vyko {

void write_problem(std::string_view message) {
  platform::end_line();
  platform::write_line(message);
  platform::end_line();
}

void end_with_message(std::string_view message, int code) {
  write_problem(message);
  platform::end_program(code);
}

}  // namespace vyko
