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

// vyko with standard input and output on the slave side of a new pseudo-terminal, its
// controlling terminal, standard error to /dev/null. Output post-processing and echo are
// off, so that the master reads exactly the bytes the program wrote.
int exec_vyko(const std::string& bin, const std::vector<std::string>& args,
              const std::string& cwd) {
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  if (::chdir(cwd.c_str()) != 0) return 126;
  ::setenv("TZ", "UTC", 1);
  std::vector<char*> argv{const_cast<char*>(bin.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(bin.c_str(), argv.data());
  return 127;
}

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
  PtyChild run([&] { return exec_vyko(bin, {"d", "arc"}, root); }, {true, "n"});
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
