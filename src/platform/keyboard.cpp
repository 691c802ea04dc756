#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/host.h"
#include "platform/text_output.h"

namespace vyko::platform {
namespace {

// Terminal state, read by the break handler: the mode before the outermost session,
// and whether the terminal is in raw mode now.
struct termios g_saved_mode;
volatile std::sig_atomic_t g_raw_active = 0;
int g_session_depth = 0;  // live KeyboardSession objects
std::terminate_handler g_previous_terminate = nullptr;
bool g_terminate_hooked = false;

// Key source state.
bool g_script_active = false;  // keys come from g_script, not standard input
std::string g_script;
std::size_t g_script_pos = 0;
int g_pending = -1;    // the byte taken out of the input but not read as a key yet
bool g_ended = false;  // the input has ended: every further key reads as Esc

bool stdin_is_terminal() {
  return !g_script_active && os().isatty(0) == 1;
}

[[noreturn]] void restore_then_terminate() {
  restore_terminal_now();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// Takes one byte of standard input if one is there now; marks the end of the input.
void poll_stdin_byte() {
  struct pollfd p = {0, POLLIN, 0};
  int n;
  do {
    n = os().poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return;  // nothing waiting
  unsigned char b;
  ssize_t r;
  do {
    r = os().read(0, &b, 1);
  } while (r < 0 && errno == EINTR);
  if (r == 1) {
    g_pending = b;
  } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    g_ended = true;  // end of file, hang-up, or an input that cannot be read
  }
}

// Fills the one-byte look-ahead if a key is there; CR and LF do not count in a script.
void look_ahead() {
  if (g_pending >= 0 || g_ended) return;
  if (g_script_active) {
    while (g_script_pos < g_script.size()) {
      const auto b = static_cast<unsigned char>(g_script[g_script_pos++]);
      if (b != '\r' && b != '\n') {
        g_pending = b;
        return;
      }
    }
    g_ended = true;
    return;
  }
  if (stdin_is_terminal()) {
    // Keys typed outside a session still arrive raw and unechoed.
    KeyboardSession session;
    poll_stdin_byte();
    return;
  }
  while (g_pending < 0 && !g_ended) {
    poll_stdin_byte();
    if (g_pending == '\r' || g_pending == '\n') {
      g_pending = -1;
    } else if (g_pending < 0) {
      return;  // nothing there yet
    }
  }
}

}  // namespace

KeyboardSession::KeyboardSession() {
  flush_text();
  if (g_session_depth++ > 0 || !stdin_is_terminal()) return;
  struct termios mode;
  if (os().tcgetattr(0, &mode) != 0) return;
  g_saved_mode = mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  if (!g_terminate_hooked) {
    // An exception that escapes every handler must not leave the terminal raw.
    g_previous_terminate = std::set_terminate(restore_then_terminate);
    g_terminate_hooked = true;
  }
  g_raw_active = 1;
  if (os().tcsetattr(0, TCSANOW, &mode) != 0) g_raw_active = 0;
}

KeyboardSession::~KeyboardSession() {
  if (--g_session_depth == 0) restore_terminal_now();
}

void restore_terminal_now() {
  if (g_raw_active == 0) return;
  (void)os().tcsetattr(0, TCSANOW, &g_saved_mode);
  g_raw_active = 0;
}

bool key_status() {
  flush_text();
  look_ahead();
  return g_pending >= 0 || g_ended;
}

std::uint16_t read_key() {
  flush_text();
  while (!key_status()) idle_until_input(50);
  if (g_pending < 0) return KEY_ESC;  // the input has ended
  const auto b = static_cast<unsigned char>(g_pending);
  g_pending = -1;
  return bios_key_code(b);
}

void idle_until_input(int ms) {
  flush_text();
  if (g_script_active || g_pending >= 0 || g_ended) return;
  struct pollfd p = {0, POLLIN, 0};
  (void)os().poll(&p, 1, ms);  // an interrupted wait is just a shorter one
}

bool keyboard_is_script() {
  return g_script_active || os().isatty(0) != 1;
}

bool keyboard_input_ended() {
  return g_pending < 0 && g_ended;
}

void set_key_script(std::string keys) {
  reset_keyboard();
  g_script = std::move(keys);
  g_script_active = true;
}

void reset_keyboard() {
  g_script_active = false;
  g_script.clear();
  g_script_pos = 0;
  g_pending = -1;
  g_ended = false;
}

}  // namespace vyko::platform
