#include "main/run_program.h"

#include "commands/shared/program_state.h"
#include "platform/process/break_signal.h"
#include "platform/process/exit.h"
#include "platform/process/params.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/std_streams.h"

namespace vyko {

int run_program(int argc, const char* const* argv) {
  platform::open_closed_std_streams();  // before any other file takes descriptor 0, 1 or 2
  platform::install_break_handler();
  reset_program_state();
  platform::set_params(argc, argv);
  try {
    const platform::TerminalForRun terminal;  // keys typed ahead do not echo into the report
    program_entry();
  } catch (const platform::ProgramExit& e) {
    platform::clear_break_cleanup();
    // Ctrl-C read as a key ends the program as a break does, now that all is unwound.
    if (e.signal != 0) platform::end_by_signal(e.signal);
    return e.code;
  }
}

}  // namespace vyko
