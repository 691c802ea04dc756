/*
 * Holds the variables the command drivers share and clears them between commands run in one
 * process.
 */
#include "commands/shared/program_state.h"

#include "archive/file_header.h"
#include "console/console.h"
#include "platform/files/host_facts.h"
#include "platform/files/io_result.h"
#include "platform/process/break_signal.h"
#include "platform/terminal/keyboard.h"

namespace vyko {

platform::FileVar INF;
platform::FileVar OUTF;
RETURNREC RETURNR;
std::uint16_t FILECOUNT = 0;
bool FORCECOPY = false;

// State that outlives a command needs resetting here, or the next run inherits it; the pending I/O
// result is taken just to discard it.
void reset_program_state() {
  INF = {};
  OUTF = {};
  RETURNR = {};
  FILECOUNT = 0;
  FORCECOPY = false;
  VYCHECK = {};
  reset_console_state();
  (void)platform::take_io_result();
  platform::set_dos_error(0);
  platform::clear_break_cleanup();
  platform::forget_host_facts();
  platform::reset_keyboard();
}

}  // namespace vyko
