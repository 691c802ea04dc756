// A person at a terminal: the program runs with its keyboard on a pseudo-terminal. The list
// pauses only where its output is on a screen; a question whose output goes to a file is
// shown on the terminal too; keys typed ahead do not echo into the report; a key that sends
// several bytes is one key and leaves nothing behind; Ctrl-C at the pause is a break.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e/add_test_util.h"
#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/pty_child.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

using Terminal = ExtractFixture;

// An archive of 19 entries: the listing pauses once.
std::string long_archive() {
  std::vector<ArchiveEntry> entries;
  for (int i = 1; i <= 19; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    entries.push_back(stored_entry(name, "x", 0));
  }
  return archive_bytes(entries);
}

TEST_F(Terminal, TheListPausesOnlyWhereItsOutputIsOnAScreen) {
  tmp.write("P.VY", long_archive());
  const std::string bin = vyko_binary();
  const std::string pause = "Pausing..." + std::string(11, '\b');
  {
    // Output to a file: the word and the backspaces are there, nobody is waited for.
    const std::string out = root + "/listing";
    PtyChild run([&] {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      return exec_program(bin, {"l", "p"}, root, {}, fd);
    });
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.wait_exit(), 0);
    const std::string listing = read_file(out);
    EXPECT_NE(listing.find("F18.TXT"), std::string::npos);
    EXPECT_NE(listing.find(pause + "     F19.TXT"), std::string::npos) << listing;
  }
  {
    // Output on the terminal: the pause waits for a key.
    PtyChild run([&] { return exec_program(bin, {"l", "p"}, root); }, {true, ""});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Pausing..."));
    int code = 0;
    EXPECT_FALSE(run.ended_within(300, code)) << "it waits";
    EXPECT_EQ(run.output().find("F19.TXT"), std::string::npos);
    run.type(" ");
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_NE(run.output().find(pause + "     F19.TXT"), std::string::npos) << run.output();
    EXPECT_TRUE(same_key_mode(run.mode(), run.initial_mode()));
  }
  {
    // Ctrl-C at the pause is a break read as a key: the end by SIGINT, the terminal back.
    PtyChild run([&] { return exec_program(bin, {"l", "p"}, root); }, {true, ""});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Pausing..."));
    run.type("\x03");
    EXPECT_EQ(run.wait_exit(), -SIGINT);
    EXPECT_EQ(run.output().find("F19.TXT"), std::string::npos);
    EXPECT_TRUE(same_key_mode(run.mode(), run.initial_mode()));
  }
}

TEST_F(Terminal, AQuestionWhoseOutputGoesToAFileIsShownOnTheTerminal) {
  tmp.write("ARC.VY", archive_bytes({stored_entry("A.TXT", "new", 0)}));
  tmp.write("A.TXT", "old");
  const std::string question = "\aOutput file: A.TXT Exists.  Overwrite? ";
  const std::string bin = vyko_binary();
  const std::string log = root + "/log";
  PtyChild run(
      [&] {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return exec_program(bin, {"d", "arc"}, root, {}, fd, true);
      },
      {true, ""});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.read_until(question)) << run.output();
  run.type("y");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(run.output(), question + "\n") << "standard error shows the question, then its end";
  EXPECT_EQ(mask_seconds(read_file(log)), banner() + extract_heading(infile, false) + question +
                                              "\r\n" + stored_line("A.TXT") +
                                              extract_summary(1, infile));
  EXPECT_EQ(tmp.read("A.TXT"), "new");
}

TEST_F(Terminal, KeysTypedAheadDoNotEchoIntoTheReport) {
  tmp.write("BIG.BIN", noise(16 << 20));
  const std::string bin = vyko_binary();
  PtyChild run([&] { return exec_program(bin, {"c", "BIG.BIN", "arc"}, root); });  // echo on
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.read_until(" --> "));
  // The keys are typed while the add is held in the middle, so that they cannot come after
  // its end however slow the machine.
  if (!run.stop()) GTEST_SKIP() << "the add ended before it could be held";
  run.type("xyz");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the terminal takes them in
  run.resume();
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_NE(run.output().find("1 File(s) added"), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find("xyz"), std::string::npos) << run.output();
  EXPECT_TRUE(same_key_mode(run.mode(), run.initial_mode()));
  EXPECT_EQ(run.unread_input(), "xyz") << "typed ahead, left for the shell";
}

TEST_F(Terminal, AKeyOfSeveralBytesIsOneKeyAndLeavesNothingBehind) {
  tmp.write("ARC.VY",
            archive_bytes({stored_entry("A.TXT", "new", 0), stored_entry("B.TXT", "new", 0)}));
  tmp.write("A.TXT", "old");
  tmp.write("B.TXT", "old");
  const std::string bin = vyko_binary();
  PtyChild run([&] { return exec_program(bin, {"d", "arc"}, root); }, {true, ""});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.read_until("A.TXT Exists.  Overwrite? "));
  run.type("\x1bOP");  // F1: no
  ASSERT_TRUE(run.read_until("B.TXT Exists.  Overwrite? "));
  run.type("\xc3\xbc");  // a u-umlaut typed on a UTF-8 terminal: no
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_NE(run.output().find("Overwrite? Bypassed\r\n"), std::string::npos) << run.output();
  EXPECT_EQ(tmp.read("A.TXT"), "old");
  EXPECT_EQ(tmp.read("B.TXT"), "old");
  EXPECT_EQ(run.unread_input(), "") << "nothing of F1 is left for the shell";
}

}  // namespace
}  // namespace vyko::test
