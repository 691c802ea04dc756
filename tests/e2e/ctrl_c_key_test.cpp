// Ctrl-C typed at a real terminal while vyko waits for a key is read as a key, not raised
// as a signal; it still ends vyko by SIGINT, as a break does, so that a shell loop stops:
// at the questions of D, at the I/O error report's "Press any key" (the add's unfinished
// entry cut away first) and, in terminal_test, at the list's pause. The terminal mode is
// back each time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/pty_child.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

using CtrlCKey = ExtractFixture;

bool mode_restored(const PtyChild& run) {
  return same_key_mode(run.mode(), run.initial_mode());
}

TEST_F(CtrlCKey, AtAQuestionOfDEndsBySigint) {
  ArchiveEntry newer = stored_entry("N.TXT", "newer", 0);
  newer.header.RELEASELEVEL = 200;
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::string question;
  };
  const Case cases[] = {
      {"overwrite", {stored_entry("A.TXT", "new", 0)}, "\aOutput file: A.TXT Exists.  Overwrite? "},
      {"newer release", {newer}, "\aFile: N.TXT Compressed with version: 200. Decompress it? "},
  };
  const std::string bin = vyko_binary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmp.write("ARC.VY", archive_bytes(c.entries));
    tmp.write("A.TXT", "old");
    PtyChild run([&] { return exec_program(bin, {"d", "arc"}, root); }, {true, ""});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until(c.question)) << run.output();
    run.type("\x03");
    EXPECT_EQ(run.wait_exit(), -SIGINT);
    // Nothing more is written after the question, and nothing is restored.
    EXPECT_EQ(run.output(), banner() + extract_heading(infile, false) + c.question);
    EXPECT_EQ(tmp.read("A.TXT"), "old");
    EXPECT_FALSE(tmp.exists("N.TXT"));
    EXPECT_TRUE(mode_restored(run));
  }
}

TEST_F(CtrlCKey, AtTheIoReportOfAReaderEndsBySigint) {
  tmp.write("EMPTY.VY", "");  // too short for a signature: the I/O error report
  const std::string bin = vyko_binary();
  for (const char* command : {"l", "r"}) {
    SCOPED_TRACE(command);
    PtyChild run([&] { return exec_program(bin, {command, "empty"}, root); }, {true, ""});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Press any key to continue....\a\r\n")) << run.output();
    run.type("\x03");
    EXPECT_EQ(run.wait_exit(), -SIGINT);
    EXPECT_NE(run.output().find("\aIOResult: 100 DOS Error:   0 while reading/writing File: "),
              std::string::npos)
        << run.output();
    EXPECT_TRUE(mode_restored(run));
  }
}

// The report comes while the add's new entry is unfinished (an empty .ZOO file cannot be
// read for its signature): the entry is cut away before the end by SIGINT.
TEST_F(CtrlCKey, AtTheIoReportOfTheAddCutsTheEntryAwayThenEndsBySigint) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing archive" : "new archive");
    std::filesystem::remove(tmp.file("ARC.VY"));
    tmp.write("E.ZOO", "");
    const std::string bin = vyko_binary();
    if (existing) {
      tmp.write("A.TXT", "abababab");
      ASSERT_EQ(run_vyko({"c", "A.TXT", "arc"}, options()).exit_code, 0);
    }
    const std::string before = tmp.read("ARC.VY");
    PtyChild run([&] { return exec_program(bin, {"c", "E.ZOO", "arc"}, root); }, {true, ""});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Press any key to continue....\a\r\n")) << run.output();
    run.type("\x03");
    EXPECT_EQ(run.wait_exit(), -SIGINT);
    EXPECT_EQ(tmp.exists("ARC.VY"), existing);
    EXPECT_TRUE(tmp.read("ARC.VY") == before);
    EXPECT_TRUE(mode_restored(run));
  }
}

}  // namespace
}  // namespace vyko::test
