#pragma once
#include <cstdint>
#include <string_view>

// Console text. Pieces are gathered and go to standard output together, at the latest
// when a line ends and before the program does any other I/O (a file, descriptor,
// directory or keyboard operation, a notice on standard error, the end of the program),
// so the text is on the screen before anything else happens, and a line may stay open
// while work goes on. Lines end with CR LF.
namespace vyko::platform {

/// Writes `s` to standard output (at the latest at the next end of line or other I/O).
/// Errors (a closed pipe) are ignored.
void write_text(std::string_view s);
/// Writes CR LF, and the line goes out.
void end_line();
/// Writes `s` then CR LF.
void write_line(std::string_view s);
/// Writes `s` right-aligned in `width` columns (blanks on the left); a longer text widens.
void write_padded(std::string_view s, int width);
/// Writes a decimal number right-aligned in `width` columns (0: no width).
void write_number(std::int64_t v, int width = 0);
/// Sends the text gathered so far to standard output now.
void flush_text();
/// What a file, descriptor or directory operation calls first: sends the gathered text,
/// unless a HeldLine lives.
void flush_text_before_io();
/// While one lives, file, descriptor and directory operations leave the text gathered: for
/// work that is over in a moment (an entry whose data is in memory, a small file), so that
/// its report line goes out in one write instead of two. The end of a line, a notice, the
/// keyboard, a break and the end of the program still send it.
class HeldLine {
 public:
  HeldLine();
  ~HeldLine();
  HeldLine(const HeldLine&) = delete;
  HeldLine& operator=(const HeldLine&) = delete;
};
/// For the break handler (async-signal-safe): sends the gathered text with write(2),
/// unless the program is in the middle of sending it.
void flush_text_from_signal();
/// Writes `s` to standard output (descriptor 1) as it is and at once, after the console
/// text gathered so far: the plain output of the long-option commands, whose console text
/// goes to standard error (set_output_fd), so that no DOS text can reach their standard
/// output. Errors are ignored (a closed pipe ends the program by SIGPIPE).
void write_plain(std::string_view s);
/// Writes "vyko: " + `text` as one line on standard error (LF-terminated), after the
/// standard-output text written before it: every notice of the program begins so.
void notice(std::string_view text);
/// Writes `s` as one line on standard error as it is (a notice is written with notice()).
void write_notice(std::string_view s);
/// True when standard output is a terminal.
bool stdout_is_terminal();
/// True when standard error is a terminal.
bool stderr_is_terminal();
/// Writes `s` to standard error as it is (after the standard-output text written before).
void write_to_stderr(std::string_view s);
/// Clears the screen (ANSI sequence, cursor kept) when standard output is a terminal.
void clear_screen_if_terminal();
/// Sends standard-output text to `fd` instead of 1 (-1: back to 1); the text gathered for
/// the old descriptor goes there first. The long-option commands send it to standard
/// error for their whole run (their own lines go out by write_plain), so that the engine's
/// failure report never reaches their standard output; tests and fuzz targets capture it
/// or throw it away.
void set_output_fd(int fd);
/// The descriptor standard-output text goes to now.
int output_fd();

}  // namespace vyko::platform
