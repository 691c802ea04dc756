#pragma once
// The one way the program ends early: a small exception carrying the exit code,
// caught by the entry point (and by test and fuzz harnesses), so that the terminal
// is restored and callers may clean up on the way out.

namespace vyko::platform {

/// Thrown by end_program; caught only by run_program and harnesses.
struct ProgramExit {
  int code;
  int signal = 0;  // not 0: once unwound, the program ends by this signal (code is 128 + it)
};

/// Ends the program with `code` by throwing ProgramExit. Never returns.
[[noreturn]] void end_program(int code);
/// Ends the program by SIGINT, as a break does, once everything is unwound (the terminal
/// restored, an unfinished entry cut away): for Ctrl-C read as a key. Never returns.
[[noreturn]] void end_program_by_break();

}  // namespace vyko::platform
