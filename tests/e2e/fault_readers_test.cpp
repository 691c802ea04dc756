// The extract command on a full disk made with a file-size limit while the engine restores
// an entry: not the fault layer's failure but the system's, so the run ends with the
// engine's failure, the reason on standard error, and no cut-short file left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "e2e/add_test_util.h"
#include "e2e/extract_expect.h"
#include "e2e/fault_expect.h"
#include "support/run_vyko.h"
#include "support/sanitizers.h"

namespace vyko::test {
namespace {

// Inputs the add command compresses (one of them over many engine blocks) or stores.
std::vector<InputFile> inputs() {
  return {{"B.LOG", number_list(100000)},
          {"C.BIN", noise(60000)},
          {"E.TXT", ""},
          {"F.TXT", "abcabcabcabc"}};
}

class FaultReaders : public ExtractFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((root + "/in").c_str(), 0755), 0);
    for (const InputFile& f : inputs()) tmp.write("in/" + f.name, f.data);
    ASSERT_EQ(run_vyko({"c", "in/*.*", "arc"}, options()).exit_code, 0);
  }
};

TEST_F(FaultReaders, FullDiskWhileTheEngineRestoresEndsWithTheEngineFailure) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  ASSERT_EQ(::mkdir((root + "/out").c_str(), 0755), 0);
  RunOptions limited = options();
  limited.fsize_limit = 50000;
  const RunResult r = run_vyko({"d", "arc", "out"}, limited);
  EXPECT_EQ(r.out, banner() + extract_heading(infile, false) +
                       "UnLZW13ing:        B.LOG --> out/  " + ENGINE_FAILURE_END);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vyko: out/B.LOG: the file-size limit is reached\n");
  EXPECT_EQ(tree_of(root + "/out"), std::set<std::string>{});  // no cut-short file is left
}

}  // namespace
}  // namespace vyko::test
