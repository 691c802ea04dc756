/*
 * Checks how bytes become BIOS key codes and how keys are read from a pipe, a preset script and a
 * terminal. The pipe test swaps standard input for its own descriptor. The terminal tests run a
 * child on a pseudo-terminal: the child prints READY once its KeyboardSession is up, and only then
 * does the parent inspect the mode or type. The child reports the codes it read as a line of text,
 * which the parent looks for in the output.
 */
#include "platform/terminal/keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/process/exit.h"
#include "support/pty_child.h"
#include "unit/platform/stdin_swap.h"

namespace vyko::platform {
namespace {

// The high byte is the scan code and the low byte the character: 'y' is scan 0x15 with 0x79,
// giving 0x1579. Bytes from 0x80 up have no scan code, so 0xE9 gives 0x00E9.
TEST(BiosKeyCode, UsKeyboardScanCodes) {
  const std::pair<unsigned char, std::uint16_t> cases[] = {
      {'y', 0x1579},  {'Y', 0x1559},  {0x19, 0x1519},  // Y in every shift state: scan $15
      {0x03, 0x2E03}, {'c', 0x2E63},  {'a', 0x1E61},  {'Z', 0x2C5A},  {'m', 0x326D},
      {'1', 0x0231},  {'!', 0x0221},  {'0', 0x0B30},  {')', 0x0B29},  {'=', 0x0D3D},
      {'+', 0x0D2B},  {'[', 0x1A5B},  {'}', 0x1B7D},  {';', 0x273B},  {'"', 0x2822},
      {'`', 0x2960},  {'~', 0x297E},  {'\\', 0x2B5C}, {'|', 0x2B7C},  {',', 0x332C},
      {'?', 0x353F},  {' ', 0x3920},  {0x0D, 0x1C0D}, {0x1B, 0x011B}, {0x08, 0x0E08},
      {0x09, 0x0F09}, {0x7F, 0x0E7F}, {0x01, 0x1E01}, {0x1A, 0x2C1A}, {0x00, 0x0300},
      {0x80, 0x0080}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (const auto& [byte, code] : cases) {
    EXPECT_EQ(bios_key_code(byte), code) << "byte " << int{byte};
  }
  EXPECT_EQ(bios_key_code(0x1B), kKeyEsc);
  EXPECT_EQ(bios_key_code(0x03), kKeyCtrlC);
  EXPECT_EQ(bios_key_code(0x0D), kKeyEnter);
  // Zero is kept free to mean no key, which is why byte 0 maps to 0x0300.
  for (int b = 0; b < 256; ++b) {
    EXPECT_NE(bios_key_code(static_cast<unsigned char>(b)), 0) << "no byte may read as no key";
  }
}

TEST(KeyboardPipe, NeverBlocksSkipsLineEndsAndEndsAsEsc) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  {
    test::StdinSwap swap(p[0]);
    ::close(p[0]);
    EXPECT_TRUE(keyboard_is_script());
    EXPECT_FALSE(key_status()) << "an open, empty pipe has no key";
    // The two line-end bytes are skipped, so only q (0x1071) and Y (0x1559) come out.
    ASSERT_EQ(::write(p[1], "q\r\nY", 4), 4);
    EXPECT_TRUE(key_status());
    EXPECT_TRUE(key_status()) << "status does not take the key";
    EXPECT_EQ(read_key(), 0x1071);
    EXPECT_EQ(read_key(), 0x1559);
    EXPECT_FALSE(key_status());
    // The pipe is empty, but its write end is still open, so the input has not ended.
    EXPECT_FALSE(keyboard_input_ended());
    ::close(p[1]);
    idle_until_input(5000);  // returns at once: the end of the input is there
    EXPECT_TRUE(key_status());
    EXPECT_EQ(read_key(), kKeyEsc);
    EXPECT_TRUE(keyboard_input_ended());
    // The end is lasting: another read gives Esc again instead of blocking.
    EXPECT_EQ(read_key(), kKeyEsc);
  }
}

TEST(KeyboardScript, ReplacesStandardInputUntilReset) {
  set_key_script("\n");
  EXPECT_TRUE(keyboard_is_script());
  EXPECT_TRUE(key_status()) << "a script of line ends only has ended";
  EXPECT_EQ(read_key(), kKeyEsc);
  // A new script also replaces one that has ended, so the n is read as a key and not as Esc.
  set_key_script("n");
  EXPECT_EQ(read_key(), 0x316E);
  reset_keyboard();
  EXPECT_FALSE(keyboard_input_ended());
}

TEST(KeyboardTerminal, KeyReadWithoutEchoModeRestored) {
  test::PtyChild child([] {
    struct termios initial;
    ::tcgetattr(0, &initial);
    std::uint16_t key = 0;
    {
      KeyboardSession outer;
      KeyboardSession inner;  // nested: the mode stays raw until the outer one ends
      (void)::write(1, "READY\n", 6);
      key = read_key();
    }
    struct termios after;
    ::tcgetattr(0, &after);
    const bool same_after_read = test::same_key_mode(initial, after);
    // end_program leaves by throwing ProgramExit, so the session ends through stack unwinding. The
    // terminal mode has to be restored on that way out too.
    try {
      KeyboardSession session;
      end_program(3);
    } catch (const ProgramExit&) {
    }
    ::tcgetattr(0, &after);
    const bool same_after_unwind = test::same_key_mode(initial, after);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "KEY=%04X MODE=%d%d\n", key, same_after_read,
                                same_after_unwind);
    (void)::write(1, line, static_cast<std::size_t>(n));
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("READY"));
  // Taken while the child waits in read_key, so this is the mode the session set. With ISIG off,
  // Ctrl-C arrives as a byte, and VMIN 0 lets a read return without one.
  const struct termios raw = child.mode();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  child.type("y");
  ASSERT_TRUE(child.read_until("MODE="));
  EXPECT_EQ(child.wait_exit(), 0);
  // MODE=11 means the mode matched the initial one both after the nested sessions and after the
  // unwinding.
  EXPECT_NE(child.output().find("KEY=1579 MODE=11"), std::string::npos) << child.output();
  // The child's own lines hold no lower-case y, so one in the output could only be an echo.
  EXPECT_EQ(child.output().find('y'), std::string::npos) << "the key was echoed";
  EXPECT_TRUE(test::same_key_mode(child.mode(), child.initial_mode()));
}

TEST(KeyboardTerminal, CtrlCAndEnterAreKeysNotSignalsOrLineEnds) {
  test::PtyChild child([] {
    KeyboardSession session;
    (void)::write(1, "READY\n", 6);
    const std::uint16_t a = read_key();
    const std::uint16_t b = read_key();
    char line[64];
    const int n = std::snprintf(line, sizeof line, "KEYS=%04X,%04X\n", a, b);
    (void)::write(1, line, static_cast<std::size_t>(n));
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("READY"));
  // Were signals left on, the first byte would interrupt the child. Were carriage returns
  // translated, the second would arrive as a line feed and not as 0x1C0D.
  child.type("\x03\r");
  EXPECT_EQ(child.wait_exit(), 0);
  EXPECT_NE(child.output().find("KEYS=2E03,1C0D"), std::string::npos) << child.output();
}

}  // namespace
}  // namespace vyko::platform
