#include <array>

#include "platform/terminal/keyboard.h"

namespace vyko::platform {
namespace {

// Scan codes of the keys of a US keyboard, by the character they type (shifted or not).
constexpr std::array<std::uint8_t, 128> make_scan_table() {
  std::array<std::uint8_t, 128> t{};
  constexpr const char* kRows[] = {
      "1234567890-=",  // scan codes $02-$0D
      "qwertyuiop[]",  // $10-$1B
      "asdfghjkl;'`",  // $1E-$29
      "\\zxcvbnm,./",  // $2B-$35
  };
  constexpr const char* kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                      "|ZXCVBNM<>?"};
  constexpr std::uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  for (int row = 0; row < 4; ++row) {
    for (int i = 0; kRows[row][i] != '\0'; ++i) {
      const auto scan = static_cast<std::uint8_t>(kFirst[row] + i);
      t[static_cast<unsigned char>(kRows[row][i])] = scan;
      t[static_cast<unsigned char>(kShifted[row][i])] = scan;
    }
  }
  t[' '] = 0x39;
  t[0x7F] = 0x0E;  // the Backspace key of most terminals (BIOS Ctrl-Backspace)
  return t;
}

constexpr std::array<std::uint8_t, 128> kScan = make_scan_table();

constexpr std::uint16_t key(std::uint8_t scan, unsigned char c) {
  return static_cast<std::uint16_t>(scan << 8 | c);
}

}  // namespace

std::uint16_t bios_key_code(unsigned char c) {
  switch (c) {
    case 0x00:
      return key(0x03, c);  // Ctrl-2 (Ctrl-@)
    case 0x08:
      return key(0x0E, c);  // Backspace
    case 0x09:
      return key(0x0F, c);  // Tab
    case 0x0D:
      return key(0x1C, c);  // Enter
    case 0x1B:
      return key(0x01, c);  // Esc
    case 0x1C:
      return key(0x2B, c);  // Ctrl-Backslash
    case 0x1D:
      return key(0x1B, c);  // Ctrl-]
    case 0x1E:
      return key(0x07, c);  // Ctrl-6 (Ctrl-^)
    case 0x1F:
      return key(0x0C, c);  // Ctrl-Minus (Ctrl-_)
    default:
      break;
  }
  // Ctrl and a letter types 1-26 with that letter's scan code (Ctrl-C is $2E03).
  if (c >= 0x01 && c <= 0x1A) return key(kScan['a' + c - 1], c);
  if (c < 0x80) return key(kScan[c], c);
  return key(0, c);  // no key of the keyboard types it
}

}  // namespace vyko::platform
