// The list and extract commands under disk failures: a full disk made with a file-size
// limit while the engine restores an entry, and, injected one at a time, the n-th read or
// write failing or coming back short. Each faulted run ends with one of the specified
// failure endings after what a clean run writes up to that point; the entries restored
// before are whole, and nothing is written outside the output directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <regex>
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

namespace fs = std::filesystem;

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
    archive = tmp.read("ARC.VY");
  }
  std::string archive;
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
  const std::string left = read_file(root + "/out/B.LOG");  // left in place, as written
  EXPECT_EQ(left.size(), 50000u);
  EXPECT_TRUE(inputs()[0].data.starts_with(left));
}

TEST_F(FaultReaders, ListingWithAFailingReadEndsWithTheIoReport) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  const RunResult clean = run({"l", "arc"});
  ASSERT_EQ(clean.exit_code, 0);
  bool finished = false;
  for (int n = 1; n < 100 && !finished; ++n) {
    const Fault fault{"read", n, std::to_string(EIO)};
    SCOPED_TRACE(fault.text());
    const RunResult r = run_vyko({"l", "arc"}, with_fault(options(), fault));
    if (!fault_fired(r)) {
      finished = true;
      EXPECT_EQ(r.out, clean.out);
      continue;
    }
    const RunEnding e = ending_of(r.out);
    ASSERT_EQ(e.how, Ending::check_io) << r.out;
    EXPECT_EQ(e.io_result, 30);
    EXPECT_EQ(e.file, "ARC.VY");
    EXPECT_TRUE(clean.out.starts_with(e.before)) << r.out;
    EXPECT_EQ(r.exit_code, 1);
  }
  EXPECT_TRUE(finished);
}

TEST_F(FaultReaders, ExtractWithAFailingReadOrWriteKeepsWhatItRestored) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  const std::string eio = std::to_string(EIO);
  struct Loop {
    std::string op;
    std::string how;
    std::set<Ending> must_reach;
  };
  const Loop loops[] = {
      {"read", eio, {Ending::check_io}},  // a stored entry's copy
      // The headers and the streams are read where they are.
      {"pread", eio, {Ending::check_io, Ending::engine}},
      {"write", eio, {Ending::check_io, Ending::engine}},
      {"write", std::to_string(ENOSPC), {Ending::engine, Ending::disk_full}},
  };
  const std::vector<std::string> args = {"r", "arc", "out"};
  ASSERT_EQ(::mkdir((root + "/out").c_str(), 0755), 0);
  const RunResult clean = run(args);
  ASSERT_EQ(clean.exit_code, 0);
  const std::set<std::string> tree = tree_of(root);
  const std::vector<InputFile> files = inputs();

  for (const Loop& loop : loops) {
    std::set<Ending> reached;
    bool finished = false;
    for (int n = 1; n < 500 && !finished; ++n) {
      const Fault fault{loop.op, n, loop.how};
      SCOPED_TRACE(fault.text());
      fs::remove_all(root + "/out");
      ASSERT_EQ(::mkdir((root + "/out").c_str(), 0755), 0);
      const RunResult r = run_vyko(args, with_fault(options(), fault));
      if (!fault_fired(r)) {
        finished = true;
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(mask_seconds(r.out), mask_seconds(clean.out));
        continue;
      }
      const RunEnding e = ending_of(r.out);
      if (e.how == Ending::none) {  // absorbed: a read loop went on after a partial read
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(mask_seconds(r.out), mask_seconds(clean.out));
        continue;
      }
      reached.insert(e.how);
      EXPECT_EQ(r.exit_code, e.how == Ending::disk_full ? 99 : 1);
      EXPECT_TRUE(mask_seconds(clean.out).starts_with(mask_seconds(e.before))) << r.out;
      if (e.how == Ending::check_io) {
        const std::size_t current = count_of(e.before, " --> ") - 1;
        const bool reading = loop.op == "read" || loop.op == "pread";
        EXPECT_EQ(e.file, reading ? infile : "out/" + files[current].name);
      }
      // Every entry whose line was completed is whole; the rest of the tree is untouched.
      const std::size_t complete = count_of(e.before, " seconds\r\n");
      for (std::size_t i = 0; i < complete; ++i) {
        EXPECT_TRUE(read_file(root + "/out/" + files[i].name) == files[i].data) << files[i].name;
      }
      for (const std::string& name : tree_of(root)) {
        EXPECT_TRUE(tree.count(name)) << name << " was created";
      }
      EXPECT_TRUE(tmp.read("ARC.VY") == archive);
    }
    EXPECT_TRUE(finished) << loop.op << ":" << loop.how;
    EXPECT_EQ(reached, loop.must_reach) << loop.op << ":" << loop.how;
  }
}

}  // namespace
}  // namespace vyko::test
