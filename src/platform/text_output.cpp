/*
 * Console output through one switchable descriptor: lines, padded text and numbers all pass
 * through write_text, while notices bypass it for descriptor 2.
 */
#include "platform/text_output.h"

#include <unistd.h>

#include <string>

#include "platform/fd_io.h"

namespace vyko::platform {
namespace {
int g_out_fd = 1;
}

void write_text(std::string_view s) {
  if (!s.empty()) (void)fd_write(g_out_fd, s.data(), s.size());
}

void end_line() { write_text("\r\n"); }

void write_line(std::string_view s) {
  write_text(s);
  end_line();
}

void write_padded(std::string_view s, int width) {
  // Testing width > 0 first keeps a negative width from becoming a huge std::size_t; 42 in width 5
  // gets 5 - 2 = 3 blanks.
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) {
    write_text(std::string(static_cast<std::size_t>(width) - s.size(), ' '));
  }
  write_text(s);
}

void write_number(std::int64_t v, int width) { write_padded(std::to_string(v), width); }

void write_notice(std::string_view s) {
  // Joined first, so text and LF go in one fd_write call.
  std::string line(s);
  line += '\n';
  (void)fd_write(2, line.data(), line.size());
}

bool stdout_is_terminal() { return ::isatty(g_out_fd) == 1; }

void clear_screen_if_terminal() {
  if (stdout_is_terminal()) write_text("\x1b[2J");
}

void set_output_fd(int fd) { g_out_fd = fd < 0 ? 1 : fd; }

}  // namespace vyko::platform
