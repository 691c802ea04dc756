#include "platform/process/exit.h"

#include <csignal>

#include "platform/text/text_output.h"

namespace vyko::platform {

void end_program(int code) {
  flush_text();  // the text written so far is out before anything unwinds
  throw ProgramExit{code};
}

void end_program_by_break() {
  flush_text();
  throw ProgramExit{128 + SIGINT, SIGINT};
}

}  // namespace vyko::platform
