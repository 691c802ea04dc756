#include "platform/exit.h"

namespace vyko::platform {

void end_program(int code) { throw ProgramExit{code}; }

}  // namespace vyko::platform
