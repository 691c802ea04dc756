/*
 * Checks the two ways the console code ends the program with a message. CHECKIO looks at the
 * pending I/O result and the DOS error: with both zero it returns silently, otherwise it writes a
 * report, waits for a key and throws ProgramExit. end_with_message writes its text and throws with
 * the code it was given. The statuses, the key script and INKEY outlive a single call, so the
 * fixture clears them around each test.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "platform/files/io_result.h"
#include "platform/process/exit.h"
#include "platform/terminal/keyboard.h"
#include "support/captured_output.h"

namespace vyko {
namespace {

// The exit code `run` ends the program with; -1 when it returns.
template <typename Run>
int exit_code_of(Run run) {
  // The program's end arrives as an exception, so the test process survives it and can inspect the
  // code.
  try {
    run();
  } catch (const platform::ProgramExit& e) {
    return e.code;
  }
  return -1;
}

class CheckIoTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    (void)platform::take_io_result();
    platform::set_dos_error(0);
    platform::reset_keyboard();
    reset_console_state();
  }
};

TEST_F(CheckIoTest, SuccessWritesNothingAndReturns) {
  for (const char* path : {"", "/tmp/SOME.TXT"}) {
    platform::FileVar f;
    f.path = path;
    // A key is made ready so that the check below can tell whether CHECKIO took it.
    platform::set_key_script("k");
    test::CapturedOutput out;
    CHECKIO(f);
    EXPECT_EQ(out.text(), "") << "path '" << path << "'";
    EXPECT_TRUE(platform::key_status()) << "no key may be taken";
  }
}

TEST_F(CheckIoTest, ReportTextWaitForKeyAndExitCodeOne) {
  struct Case {
    std::uint16_t r, d;
    const char* path;
    const char* report;
  };
  // Either figure alone is enough to set off the report, as the rows with 5 and 0 and with 0 and
  // 18 show. Each figure is right-aligned in three columns and widens when longer, and the escape
  // byte in a path is shown as "?".
  const Case cases[] = {
      {5, 0, "/tmp/ARC.VY", "IOResult:   5 DOS Error:   0 while reading/writing File: /tmp/ARC.VY"},
      {100, 0, "X.TXT", "IOResult: 100 DOS Error:   0 while reading/writing File: X.TXT"},
      {0, 18, "", "IOResult:   0 DOS Error:  18 while reading/writing File: "},
      {2, 3, "a\x1b]0;b", "IOResult:   2 DOS Error:   3 while reading/writing File: a?]0;b"},
      {65535, 1000, "F", "IOResult: 65535 DOS Error: 1000 while reading/writing File: F"},
  };
  for (const Case& c : cases) {
    // The DOS error survives CHECKIO, so without this the previous row's value would still be set.
    clear();
    platform::set_io_result(c.r);
    platform::set_dos_error(c.d);
    platform::set_key_script("xz");
    platform::FileVar f;
    f.path = c.path;
    test::CapturedOutput out;
    EXPECT_EQ(exit_code_of([&] { CHECKIO(f); }), 1) << c.report;
    EXPECT_EQ(out.text(),
              std::string("\r\n\a") + c.report + "\r\nPress any key to continue....\a\r\n\r\n");
    // The script is not drained: the first key answers the prompt, the second is left.
    EXPECT_EQ(INKEY, platform::bios_key_code('x'));
    EXPECT_FALSE(platform::io_result_pending()) << "reading the I/O result clears it";
    EXPECT_EQ(platform::dos_error(), c.d) << "the service status is kept";
  }
}

// With no key left the prompt reads as Esc instead of waiting forever, so the program still ends.
TEST_F(CheckIoTest, EndedInputStillGoesOn) {
  platform::set_io_result(5);
  platform::set_key_script("");
  platform::FileVar f;
  test::CapturedOutput out;
  EXPECT_THROW(CHECKIO(f), platform::ProgramExit);
  EXPECT_EQ(INKEY, platform::kKeyEsc);
}

TEST_F(CheckIoTest, CtrlCAtThePromptIsABreak) {
  platform::set_io_result(5);
  platform::set_key_script("\x03");
  platform::FileVar f;
  test::CapturedOutput out;
  // Caught by hand because exit_code_of passes on only the code, and this test needs the signal.
  try {
    CHECKIO(f);
    ADD_FAILURE() << "CHECKIO returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.signal, SIGINT);  // the end of a break, once unwound
  }
}

// Code 0 must end the program too, which exit_code_of tells apart from a return (-1). The bell in
// the message goes out unchanged.
TEST(EndWithMessage, EndsLineWritesMessageEmptyLineAndEnds) {
  for (int code : {0, 1, 99}) {
    test::CapturedOutput out;
    EXPECT_EQ(exit_code_of([&] { end_with_message("\aDISK FULL???", code); }), code);
    EXPECT_EQ(out.text(), "\r\n\aDISK FULL???\r\n\r\n");
  }
}

}  // namespace
}  // namespace vyko
