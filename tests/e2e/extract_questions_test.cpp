// The D question before an existing file is overwritten, answered from a script, and R's
// overwriting without a question.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

using ExtractQuestions = ExtractFixture;

// Each key meets the same state: A.TXT exists and B.TXT does not, so one question is asked, and
// B.TXT shows whether the run went on after the answer.
TEST_F(ExtractQuestions, ExistingFileIsOverwrittenOnlyOnY) {
  tmp.write("ARC.VY",
            archive_bytes({stored_entry("A.TXT", "new", 0), stored_entry("B.TXT", "bee", 0)}));
  // The question has no line end of its own; the answer supplies it, bare for a yes and after
  // Bypassed for a no.
  const std::string ask = "\aOutput file: out/A.TXT Exists.  Overwrite? ";
  const std::string done_b = stored_line("B.TXT", "out/");
  struct Case {
    std::string keys;
    std::string after_heading;
    std::string a_after;
    // -1 marks a run ended by a signal and not by its own exit; the check below then expects
    // SIGINT.
    int exit_code;
  };
  const Case cases[] = {
      {"y", ask + "\r\n" + stored_line("A.TXT", "out/") + done_b + extract_summary(2, infile),
       "new", 0},
      {"Y", ask + "\r\n" + stored_line("A.TXT", "out/") + done_b + extract_summary(2, infile),
       "new", 0},
      {"\x19", ask + "\r\n" + stored_line("A.TXT", "out/") + done_b + extract_summary(2, infile),
       "new", 0},  // Ctrl-Y: scan code $15 too
      {"n", ask + "Bypassed\r\n" + done_b + extract_summary(1, infile), "old", 0},
      {"\x1b", ask + "Bypassed\r\n" + done_b + extract_summary(1, infile), "old", 0},
      {"", ask + "Bypassed\r\n" + done_b + extract_summary(1, infile), "old", 0},  // input ended
      {"\x03", ask, "old", -1},  // Ctrl-C: the program ends at once, by SIGINT
  };
  for (const Case& c : cases) {
    ::mkdir((root + "/out").c_str(), 0755);
    // An earlier case may have left "new" here, and its B.TXT would raise a second question, so
    // both are reset.
    tmp.write("out/A.TXT", "old");
    ::unlink(tmp.file("out/B.TXT").c_str());
    const RunResult r = run({"d", "arc", "out"}, c.keys);
    EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, false) + c.after_heading)
        << "[" << c.keys << "]";
    EXPECT_EQ(r.exit_code, c.exit_code) << "[" << c.keys << "]";
    EXPECT_EQ(r.term_signal, c.exit_code == -1 ? SIGINT : 0) << "[" << c.keys << "]";
    EXPECT_EQ(tmp.read("out/A.TXT"), c.a_after) << "[" << c.keys << "]";
  }
}

TEST_F(ExtractQuestions, EachQuestionTakesTheNextKey) {
  tmp.write("ARC.VY", archive_bytes({stored_entry("A.TXT", "1", 0), stored_entry("B.TXT", "2", 0),
                                     stored_entry("C.TXT", "3", 0)}));
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) tmp.write(name, "old");
  // N goes to A.TXT, both line-end bytes are passed over, Y goes to B.TXT, and the end of the
  // input is a no for C.TXT. Had CR counted as a key, B.TXT would have been bypassed.
  const RunResult r = run({"d", "arc"}, "n\r\ny");  // CR and LF are not keys
  EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, false) +
                                     "\aOutput file: A.TXT Exists.  Overwrite? Bypassed\r\n" +
                                     "\aOutput file: B.TXT Exists.  Overwrite? \r\n" +
                                     stored_line("B.TXT") +
                                     "\aOutput file: C.TXT Exists.  Overwrite? Bypassed\r\n" +
                                     extract_summary(1, infile));
  EXPECT_EQ(tmp.read("A.TXT"), "old");
  EXPECT_EQ(tmp.read("B.TXT"), "2");
  EXPECT_EQ(tmp.read("C.TXT"), "old");
}

TEST_F(ExtractQuestions, ROverwritesWithoutAsking) {
  tmp.write("ARC.VY",
            archive_bytes({stored_entry("A.TXT", "new", 0), literal_lzw_entry("B.TXT", "bee", 0)}));
  tmp.write("a.txt", "old");  // the same file to DOS
  // The N is there to catch a question: if R took it as an answer, A.TXT would not be overwritten.
  const RunResult r = run({"r", "arc"}, "n");
  EXPECT_EQ(mask_seconds(r.out),
            banner() + extract_heading(infile, true) + "OverWriting & " + stored_line("A.TXT") +
                entry_line("UnLZW13ing: ", "B.TXT", "") + extract_summary(2, infile));
  // The existing spelling of the name is kept, so the content changes under a.txt and no second
  // file appears beside it.
  EXPECT_EQ(tmp.read("a.txt"), "new");
  EXPECT_FALSE(tmp.exists("A.TXT"));
  EXPECT_EQ(tmp.read("B.TXT"), "bee");
}

TEST_F(ExtractQuestions, NothingRestoredSaysSo) {
  tmp.write("ARC.VY", archive_bytes({stored_entry("A.TXT", "new", 0)}));
  tmp.write("A.TXT", "old");
  const RunResult r = run({"d", "arc"}, "x");
  // With nothing restored, the last line replaces the summary; it holds no seconds, so the output
  // is compared unmasked.
  EXPECT_EQ(r.out, banner() + extract_heading(infile, false) +
                       "\aOutput file: A.TXT Exists.  Overwrite? Bypassed\r\n" +
                       "No files were DeCompressed\r\n");
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace vyko::test
