#pragma once
#include <cstdint>
#include <string_view>

// Console text: every piece goes to standard output at once (no buffering), so a line
// may stay open while work goes on. Lines end with CR LF.
namespace vyko::platform {

/// Writes `s` to standard output now. Errors (a closed pipe) are ignored.
void write_text(std::string_view s);
/// Writes CR LF.
void end_line();
/// Writes `s` then CR LF.
void write_line(std::string_view s);
/// Writes `s` right-aligned in `width` columns (blanks on the left); a longer text widens.
void write_padded(std::string_view s, int width);
/// Writes a decimal number right-aligned in `width` columns (0: no width).
void write_number(std::int64_t v, int width = 0);
/// Writes one host-only notice line to standard error (LF-terminated).
void write_notice(std::string_view s);
/// True when standard output is a terminal.
bool stdout_is_terminal();
/// Clears the screen (ANSI sequence, cursor kept) when standard output is a terminal.
void clear_screen_if_terminal();
/// Test and fuzz seam: send standard-output text to `fd` instead of 1 (-1: back to 1).
void set_output_fd(int fd);

}  // namespace vyko::platform
