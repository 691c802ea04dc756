#include "platform/exit.h"

#include "platform/text_output.h"

namespace vyko::platform {

void end_program(int code) {
  flush_text();  // the text written so far is out before anything unwinds
  throw ProgramExit{code};
}

}  // namespace vyko::platform
