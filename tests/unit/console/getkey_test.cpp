/*
 * Checks how keys reach INKEY from a script, a pipe, an ended input and a terminal. GETKEY takes a
 * key if one is there and returns at once, while wait_for_key blocks until a key or the end of
 * input, which reads as Esc. drain_keyboard discards keys only on a terminal; scripted and piped
 * keys stay for the next read.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "console/console.h"
#include "platform/terminal/keyboard.h"
#include "support/pty_child.h"
#include "unit/platform/stdin_swap.h"

namespace vyko {
namespace {

class GetKeyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::reset_keyboard();
    reset_console_state();
  }
};

TEST_F(GetKeyTest, ScriptKeysSkipLineEndsThenEndAsEsc) {
  // The low byte of a key is its character, as 0x79 for 'y' in 0x1579. The line ends give no key,
  // and each read past the end gives Esc again.
  platform::set_key_script("y\r\nN\n\x03");
  const std::uint16_t expected[] = {0x1579, 0x314E, platform::kKeyCtrlC, platform::kKeyEsc,
                                    platform::kKeyEsc};
  for (std::uint16_t key : expected) {
    GETKEY();
    EXPECT_EQ(INKEY, key);
  }
}

TEST_F(GetKeyTest, DrainDiscardsNothingFromAScriptWaitTakesOneKey) {
  platform::set_key_script("ab");
  drain_keyboard();
  wait_for_key();
  EXPECT_EQ(INKEY, platform::bios_key_code('a'));
  drain_keyboard();
  wait_for_key();
  EXPECT_EQ(INKEY, platform::bios_key_code('b'));
  wait_for_key();
  EXPECT_EQ(INKEY, platform::kKeyEsc);
}

TEST_F(GetKeyTest, WaitWithStandardInputAtEndEndsAsEsc) {
  const int null = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  test::StdinSwap swap(null);
  ::close(null);
  drain_keyboard();
  wait_for_key();
  EXPECT_EQ(INKEY, platform::kKeyEsc);
}

TEST_F(GetKeyTest, PipeOfKeys) {
  // The write end stays open at first, so an empty pipe means "no key yet" and not the end of
  // input.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  test::StdinSwap swap(p[0]);
  ::close(p[0]);
  GETKEY();
  EXPECT_EQ(INKEY, 0) << "GETKEY returns at once when no key waits";
  ASSERT_EQ(::write(p[1], "n\nyy", 4), 4);
  wait_for_key();
  EXPECT_EQ(INKEY, 0x316E);
  drain_keyboard();  // a script has no typing ahead: both y stay
  wait_for_key();
  EXPECT_EQ(INKEY, 0x1579);
  GETKEY();
  EXPECT_EQ(INKEY, 0x1579);
  ::close(p[1]);
  // With the write end closed and both y taken, the pipe is at its end.
  wait_for_key();
  EXPECT_EQ(INKEY, platform::kKeyEsc);
}

// On a terminal, keys typed ahead are drained, and the wait takes the next key pressed.
TEST_F(GetKeyTest, TerminalDrainDiscardsTypedAheadKeys) {
  test::PtyChild child([] {
    // Set up before READY is written, so the parent types only once the session exists.
    platform::KeyboardSession session;
    (void)::write(1, "READY\n", 6);
    while (!platform::key_status()) platform::idle_until_input(50);
    ::usleep(200'000);  // let the rest of what was typed arrive
    drain_keyboard();
    (void)::write(1, "DRAINED\n", 8);
    wait_for_key();
    char line[32];
    const int n = std::snprintf(line, sizeof line, "KEY=%04X\n", INKEY);
    (void)::write(1, line, static_cast<std::size_t>(n));
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("READY"));
  child.type("ab");
  ASSERT_TRUE(child.read_until("DRAINED"));
  // Sent only after DRAINED has been seen, so the drain cannot swallow it; "a" or "b" in the
  // result would mean that typed-ahead keys survived.
  child.type("c");
  EXPECT_EQ(child.wait_exit(), 0);
  EXPECT_NE(child.output().find("KEY=2E63"), std::string::npos) << child.output();
}

}  // namespace
}  // namespace vyko
