#include <string>

#include "console/console.h"
#include "platform/process/exit.h"
#include "platform/text/text_output.h"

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

void end_disk_full() {
  end_with_message("\aDISK FULL???\a\r\n\aDISK FULL???\a", 99);
}

void end_engine_failure(std::uint16_t R) {
  end_with_message(
      "Error: " + std::to_string(R) + " returned from VYKO1213.OBJ - Program Terminated", 1);
}

}  // namespace vyko
