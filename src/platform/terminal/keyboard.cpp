#include "platform/terminal/keyboard.h"

#include <poll.h>
#include <termios.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/host/host.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko::platform {
namespace {

// Terminal state, read by the break handler: the mode the terminal had before the program
// changed it, and whether it is in another mode now.
struct termios g_original;
bool g_have_original = false;
volatile std::sig_atomic_t g_changed = 0;
bool g_quiet = false;     // a TerminalForRun keeps echo off
int g_session_depth = 0;  // live KeyboardSession objects
std::terminate_handler g_previous_terminate = nullptr;
bool g_terminate_hooked = false;

// Key source state.
bool g_script_active = false;  // keys come from g_script, not standard input
std::string g_script;
std::size_t g_script_pos = 0;
int g_pending = -1;    // the key code taken out of the input but not read yet
bool g_ended = false;  // the input has ended: every further key reads as Esc

// How long the rest of a key that sends several bytes may take to arrive.
inline constexpr int kSequenceMs = 30;

bool stdin_is_terminal() {
  return !g_script_active && os().isatty(0) == 1;
}

[[noreturn]] void restore_then_terminate() {
  restore_terminal_now();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// Remembers the terminal's own mode before the first change; false when it cannot be read.
bool save_original() {
  if (g_have_original) return true;
  if (os().tcgetattr(0, &g_original) != 0) return false;
  g_have_original = true;
  if (!g_terminate_hooked) {
    // An exception that escapes every handler must not leave the terminal changed.
    g_previous_terminate = std::set_terminate(restore_then_terminate);
    g_terminate_hooked = true;
  }
  return true;
}

// The run's own mode: the original one without echo, so that keys typed ahead do not show
// in the report.
struct termios quiet_mode() {
  struct termios mode = g_original;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  return mode;
}

void set_mode(const struct termios& mode) {
  g_changed = 1;
  (void)os().tcsetattr(0, TCSANOW, &mode);
}

// One byte of standard input if one comes within `wait_ms` milliseconds; -1 when none.
// Marks the end of the input.
int take_byte(int wait_ms) {
  struct pollfd p = {0, POLLIN, 0};
  int n;
  do {
    n = os().poll(&p, 1, wait_ms);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return -1;  // nothing waiting
  unsigned char b;
  ssize_t r;
  do {
    r = os().read(0, &b, 1);
  } while (r < 0 && errno == EINTR);
  if (r == 1) return b;
  if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    g_ended = true;  // end of file, hang-up, or an input that cannot be read
  }
  return -1;
}

// The BIOS key code of a key that a terminal sends as Esc and more bytes: the cursor and
// function keys of the usual terminals; any other such key reads as Esc.
std::uint16_t escape_key(std::string_view rest) {
  static constexpr std::pair<std::string_view, std::uint16_t> kKeys[] = {
      {"[A", 0x4800},   {"[B", 0x5000},   {"[C", 0x4D00},   {"[D", 0x4B00},   {"[H", 0x4700},
      {"[F", 0x4F00},   {"OA", 0x4800},   {"OB", 0x5000},   {"OC", 0x4D00},   {"OD", 0x4B00},
      {"OH", 0x4700},   {"OF", 0x4F00},   {"OP", 0x3B00},   {"OQ", 0x3C00},   {"OR", 0x3D00},
      {"OS", 0x3E00},   {"[11~", 0x3B00}, {"[12~", 0x3C00}, {"[13~", 0x3D00}, {"[14~", 0x3E00},
      {"[15~", 0x3F00}, {"[17~", 0x4000}, {"[18~", 0x4100}, {"[19~", 0x4200}, {"[20~", 0x4300},
      {"[21~", 0x4400}, {"[23~", 0x8500}, {"[24~", 0x8600}, {"[1~", 0x4700},  {"[2~", 0x5200},
      {"[3~", 0x5300},  {"[4~", 0x4F00},  {"[5~", 0x4900},  {"[6~", 0x5100},
  };
  for (const auto& [sequence, code] : kKeys)
    if (sequence == rest) return code;
  return kKeyEsc;
}

// A key at the terminal: one byte, or several for a key that sends a sequence (Esc and
// more) or a character beyond ASCII (UTF-8); the rest of such a key is taken with it.
int terminal_key() {
  const int first = take_byte(0);
  if (first < 0) return -1;
  if (first == 0x1B) {
    const int second = take_byte(kSequenceMs);
    if (second < 0) return kKeyEsc;
    std::string rest(1, static_cast<char>(second));
    if (second == '[' || second == 'O') {
      // A final byte (@ to ~) ends it; after O, the one byte that follows.
      for (int b; rest.size() < 8 && (b = take_byte(kSequenceMs)) >= 0;) {
        rest += static_cast<char>(b);
        if (second == 'O' || (b >= 0x40 && b <= 0x7E)) break;
      }
    }
    return escape_key(rest);  // Alt and a key (Esc and a character) reads as Esc too
  }
  if (const std::size_t length = utf8_length(static_cast<unsigned char>(first)); length > 1) {
    std::string bytes(1, static_cast<char>(first));
    for (int b; bytes.size() < length && (b = take_byte(kSequenceMs)) >= 0;) {
      bytes += static_cast<char>(b);
      if ((b & 0xC0) != 0x80) break;  // not part of the character: it is taken with it
    }
    // The character, in the code page, with no scan code: no key of a US keyboard.
    char32_t c = 0;
    const std::uint8_t dos = decode_utf8(bytes, 0, c) == length ? dos_byte_of(c) : 0;
    return dos != 0 ? static_cast<std::uint16_t>(dos) : bios_key_code('?');
  }
  return bios_key_code(static_cast<unsigned char>(first));
}

// Fills the one-key look-ahead if a key is there; CR and LF do not count in a script.
void look_ahead() {
  if (g_pending >= 0 || g_ended) return;
  if (g_script_active) {
    while (g_script_pos < g_script.size()) {
      const auto b = static_cast<unsigned char>(g_script[g_script_pos++]);
      if (b != '\r' && b != '\n') {
        g_pending = bios_key_code(b);
        return;
      }
    }
    g_ended = true;
    return;
  }
  if (stdin_is_terminal()) {
    // Keys typed outside a session still arrive raw and unechoed.
    KeyboardSession session;
    g_pending = terminal_key();
    return;
  }
  while (g_pending < 0 && !g_ended) {
    const int b = take_byte(0);
    if (b < 0) return;  // nothing there yet
    if (b != '\r' && b != '\n') g_pending = bios_key_code(static_cast<unsigned char>(b));
  }
}

}  // namespace

KeyboardSession::KeyboardSession() {
  flush_text();
  if (g_session_depth++ > 0 || !stdin_is_terminal() || !save_original()) return;
  struct termios mode = g_original;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  set_mode(mode);
}

KeyboardSession::~KeyboardSession() {
  if (--g_session_depth > 0) return;
  if (g_quiet) {
    set_mode(quiet_mode());
  } else {
    restore_terminal_now();
  }
}

TerminalForRun::TerminalForRun() {
  // Only the foreground job may change the terminal (a background one would be stopped).
  if (!stdin_is_terminal() || os().tcgetpgrp(0) != os().getpgrp() || !save_original()) return;
  g_quiet = true;
  set_mode(quiet_mode());
}

TerminalForRun::~TerminalForRun() {
  g_quiet = false;
  restore_terminal_now();
}

void restore_terminal_now() {
  if (g_changed == 0 || !g_have_original) return;
  (void)os().tcsetattr(0, TCSANOW, &g_original);
  g_changed = 0;
}

bool key_status() {
  flush_text();
  look_ahead();
  return g_pending >= 0 || g_ended;
}

std::uint16_t read_key() {
  flush_text();
  while (!key_status()) idle_until_input(50);
  if (g_pending < 0) return kKeyEsc;  // the input has ended
  const auto key = static_cast<std::uint16_t>(g_pending);
  g_pending = -1;
  return key;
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
