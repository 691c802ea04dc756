#pragma once

namespace vyko {

/// The whole program over the given command line: banner, checks, one command driver.
/// Returns the exit code (an early end included); installs the break handler.
int run_program(int argc, const char* const* argv);

/// Banner, parameter checks and dispatch, as the entry point runs them. Ends the
/// program (ProgramExit) on every path.
[[noreturn]] void program_entry();

/// The start of every command that writes the DOS program's report: the DOS-service status
/// cleared, the four banner lines.
void begin_dos_run();

/// Writes the 20 lines of the usage text.
void DISPLAYHELP();

/// `vyko --help` and `vyko --version`: the Unix help or the version on standard output,
/// then the end with exit code 0; the long-option commands, to their end. Returns for every
/// other command line.
void run_unix_option();

/// After the usage text: when parameter 1 looks like a long option that is none (a typo,
/// `--tset`), one line on standard error that says so and where the long options are.
void hint_unknown_option();

}  // namespace vyko
