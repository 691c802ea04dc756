#pragma once
// The one way the program ends early: a small exception carrying the exit code,
// caught by the entry point (and by test and fuzz harnesses), so that the terminal
// is restored and callers may clean up on the way out.

namespace vyko::platform {

/// Thrown by end_program; caught only by run_program and harnesses.
struct ProgramExit {
  int code;
};

/// Ends the program with `code` by throwing ProgramExit. Never returns.
[[noreturn]] void end_program(int code);

}  // namespace vyko::platform
