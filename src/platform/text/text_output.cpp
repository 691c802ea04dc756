#include "platform/text/text_output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/text/code_page.h"

namespace vyko::platform {
namespace {

// The gathered text. Plain static storage with an atomic length, so that the break
// handler can send it: the bytes below g_len are complete whenever the handler runs.
inline constexpr std::size_t kBufferBytes = 4096;
char g_buf[kBufferBytes];
volatile std::sig_atomic_t g_len = 0;
volatile std::sig_atomic_t g_sending = 0;  // a flush is writing the buffer out
int g_out_fd = 1;
int g_held = 0;  // HeldLine objects alive

// Writes all n bytes unless the descriptor fails (errors are ignored: a closed pipe).
void send(int fd, const char* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = os().write(fd, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

// The text still gathered when the program returns from main (or calls exit) goes out.
struct FlushAtExit {
  ~FlushAtExit() { flush_text(); }
} g_flush_at_exit;

}  // namespace

void flush_text() {
  if (g_len == 0) return;
  g_sending = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  send(g_out_fd, g_buf, static_cast<std::size_t>(g_len));
  g_len = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_sending = 0;
}

void flush_text_before_io() {
  if (g_held == 0) flush_text();
}

HeldLine::HeldLine() {
  ++g_held;
}

HeldLine::~HeldLine() {
  --g_held;
}

void flush_text_from_signal() {
  if (g_sending != 0 || g_len == 0) return;
  send(g_out_fd, g_buf, static_cast<std::size_t>(g_len));  // write(2) only: safe here
  g_len = 0;
}

void write_text(std::string_view s) {
  if (s.empty()) return;
  if (static_cast<std::size_t>(g_len) + s.size() > kBufferBytes) flush_text();
  if (s.size() > kBufferBytes) {
    send(g_out_fd, s.data(), s.size());
    return;
  }
  std::memcpy(g_buf + g_len, s.data(), s.size());
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_len = static_cast<std::sig_atomic_t>(g_len + static_cast<std::sig_atomic_t>(s.size()));
  if (s.back() == '\n') flush_text();  // a finished line goes out at once
}

void end_line() {
  write_text("\r\n");
}

void write_line(std::string_view s) {
  write_text(s);
  end_line();
}

void write_padded(std::string_view s, int width) {
  const std::size_t columns = console_width(s);
  if (width > 0 && columns < static_cast<std::size_t>(width)) {
    write_text(std::string(static_cast<std::size_t>(width) - columns, ' '));
  }
  write_text(s);
}

void write_number(std::int64_t v, int width) {
  write_padded(std::to_string(v), width);
}

void write_plain(std::string_view s) {
  flush_text();
  send(1, s.data(), s.size());
}

void notice(std::string_view text) {
  write_to_stderr("vyko: " + std::string(text) + '\n');
}

void write_notice(std::string_view s) {
  write_to_stderr(std::string(s) + '\n');
}

bool stdout_is_terminal() {
  return os().isatty(g_out_fd) == 1;
}

bool stderr_is_terminal() {
  return os().isatty(2) == 1;
}

void write_to_stderr(std::string_view s) {
  flush_text();
  send(2, s.data(), s.size());
}

void clear_screen_if_terminal() {
  if (stdout_is_terminal()) write_text("\x1b[2J");
}

void set_output_fd(int fd) {
  flush_text();
  g_out_fd = fd < 0 ? 1 : fd;
}

int output_fd() {
  return g_out_fd;
}

}  // namespace vyko::platform
