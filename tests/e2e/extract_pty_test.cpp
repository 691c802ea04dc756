// The D question at a real terminal: the program runs on a pseudo-terminal, a key typed
// before the question is drained, and the key typed after it answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/pty_child.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

bool mode_restored(const PtyChild& run) {
  return same_key_mode(run.mode(), run.initial_mode());
}

using ExtractPty = ExtractFixture;

TEST_F(ExtractPty, QuestionIsAnsweredByAKeyTypedAfterIt) {
  tmp.write("ARC.VY", archive_bytes({stored_entry("A.TXT", "new", 0)}));
  tmp.write("A.TXT", "old");
  const std::string question = "\aOutput file: A.TXT Exists.  Overwrite? ";

  // "n" is typed ahead: drained, not taken as the answer.
  const std::string bin = vyko_binary();
  PtyChild run([&] { return exec_program(bin, {"d", "arc"}, root); }, {true, "n"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.read_until(question)) << run.output();
  run.type("y");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(mask_seconds(run.output()), banner() + extract_heading(infile, false) + question +
                                            "\r\n" + stored_line("A.TXT") +
                                            extract_summary(1, infile));
  EXPECT_EQ(tmp.read("A.TXT"), "new");
  EXPECT_TRUE(mode_restored(run));
}

}  // namespace
}  // namespace vyko::test
