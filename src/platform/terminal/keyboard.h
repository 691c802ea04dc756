#pragma once
#include <cstdint>
#include <string>

// The keyboard is standard input. On a terminal, keys are read in non-canonical,
// no-echo mode with signals off, only while a KeyboardSession is alive, and for the whole
// run (TerminalForRun) echo is off, so that keys typed ahead do not show in the report; a
// key that sends several bytes (F1, the arrows, a character beyond ASCII) is one key.
// Otherwise (a pipe or a file) each byte is one key and CR/LF bytes are skipped.
namespace vyko::platform {

inline constexpr std::uint16_t kKeyEsc = 0x011B;
inline constexpr std::uint16_t kKeyCtrlC = 0x2E03;
inline constexpr std::uint16_t kKeyEnter = 0x1C0D;

/// Raw terminal mode for its lifetime (nestable; no effect when stdin is not a terminal).
/// The terminal mode is also restored on any early end and on break signals.
class KeyboardSession {
 public:
  KeyboardSession();
  ~KeyboardSession();
  KeyboardSession(const KeyboardSession&) = delete;
  KeyboardSession& operator=(const KeyboardSession&) = delete;
};

/// Echo off at the terminal for its lifetime, when standard input is the terminal of the
/// foreground job; the terminal's own mode comes back when it ends, on every early end and
/// on break signals.
class TerminalForRun {
 public:
  TerminalForRun();
  ~TerminalForRun();
  TerminalForRun(const TerminalForRun&) = delete;
  TerminalForRun& operator=(const TerminalForRun&) = delete;
};

/// Keystroke status: true when a key waits. Never blocks. At end of a script input a
/// key always "waits" and reads as Esc, so no wait can last for ever.
bool key_status();
/// Takes the waiting key: scan code in the high byte, character in the low byte.
std::uint16_t read_key();
/// Blocks briefly (up to `ms` milliseconds) until input may be there; used by wait loops
/// so that they do not burn a processor.
void idle_until_input(int ms);
/// True when keys come from a script (standard input is not a terminal): a drain then
/// discards nothing.
bool keyboard_is_script();
/// True when the input has ended and no key is left: every further key reads as Esc.
bool keyboard_input_ended();
/// The BIOS key code of one byte typed on a US keyboard (scan code 0 when it has none).
std::uint16_t bios_key_code(unsigned char c);
/// Test and fuzz seam: keys come from `keys` (script mode) until it is used up, then
/// as from an ended input. Cleared by reset_keyboard().
void set_key_script(std::string keys);
/// Back to standard input; forgets any script and pending byte.
void reset_keyboard();
/// Puts the terminal back in the mode it had before the program changed it.
/// Async-signal-safe (tcsetattr only), for the break handler.
void restore_terminal_now();

}  // namespace vyko::platform
