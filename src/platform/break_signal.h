#pragma once
#include <cstdint>
#include <string>

// A break request (SIGINT, SIGTERM; a hang-up, SIGHUP, is handled the same way) ends the
// program with exit code 255 after the registered cleanup (cutting an archive back, or
// removing a new one) and after the terminal mode has been restored. The handler does only
// async-signal-safe work. A signal that was ignored when the program started stays ignored.
namespace vyko::platform {

inline constexpr int BREAK_EXIT_CODE = 255;

/// Installs the break handlers and ignores SIGPIPE, so that a closed output pipe cannot
/// kill an archive write half-way (idempotent).
void install_break_handler();
/// On a break, cut the open descriptor `fd` back to `length` bytes.
void set_break_truncate(int fd, std::int64_t length);
/// On a break, remove the file at `path` (a new archive with nothing complete in it); a
/// relative path is made absolute now, so a later change of directory does not matter.
void set_break_unlink(const std::string& path);
/// Forgets the registered cleanup.
void clear_break_cleanup();

}  // namespace vyko::platform
