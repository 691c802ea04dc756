#pragma once
#include <cstdint>
#include <string>

// A break request (SIGINT, SIGTERM; a hang-up, SIGHUP, is handled the same way, and so is
// a write to a closed pipe, SIGPIPE) runs the registered cleanup (cutting an archive back,
// removing a new one or a file being restored), restores the terminal mode and then ends
// the program by that same signal, so that a shell sees an interrupted program and stops a
// loop or a script, and `vyko ... | head` ends as quietly as `gzip -dc | head`. The
// handler does only async-signal-safe work. A signal that was ignored when the program
// started stays ignored (a write to a closed pipe then fails as any write does).
namespace vyko::platform {

/// Installs the break handlers (SIGINT, SIGTERM, SIGHUP, SIGPIPE) and ignores SIGXFSZ, so
/// that a file-size limit cannot kill an archive write half-way (idempotent).
void install_break_handler();
/// On a break, cut the open descriptor `fd` back to `length` bytes (when it is longer).
void set_break_truncate(int fd, std::int64_t length);
/// On a break, remove the file at `path` (a new archive with nothing complete in it, a
/// file being restored). With `fd`, only while the path still leads to the file open
/// there (a relative path is then taken from the directory current at the break);
/// without, a relative path is made absolute now, so a later change of directory does not
/// matter.
void set_break_unlink(const std::string& path, int fd = -1);
/// Forgets the registered cleanup.
void clear_break_cleanup();
/// Ends the process by `sig`: its default action restored, unblocked and raised again
/// (async-signal-safe). Nothing registered is cleaned up here.
[[noreturn]] void end_by_signal(int sig);

/// Holds break requests back while it lives (a break that comes meanwhile is handled when
/// it ends), so that making a file and registering its cleanup happen as one step.
class BreakHold {
 public:
  BreakHold();
  ~BreakHold();
  BreakHold(const BreakHold&) = delete;
  BreakHold& operator=(const BreakHold&) = delete;
};

}  // namespace vyko::platform
