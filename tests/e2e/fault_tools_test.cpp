// The long-option commands under disk failures, injected one at a time: the n-th open,
// read, write, seek or status call failing. Each faulted run ends with exit code 1 and its
// lines (never a DOS report, never a question), or as the clean run when the fault was met
// where it changes nothing; what --salvage delivers is whole, what --extract leaves
// damaged is named on standard error, and nothing is written outside the output directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/add_test_util.h"
#include "e2e/fault_expect.h"
#include "e2e/tools_expect.h"
#include "support/sanitizers.h"

namespace vyko::test {
namespace {

namespace fs = std::filesystem;

std::vector<InputFile> inputs() {
  return {{"B.LOG", number_list(30000)}, {"C.BIN", noise(20000)}, {"F.TXT", "abcabcabcabc"}};
}

class FaultTools : public ToolFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(at("in").c_str(), 0755), 0);
    for (const InputFile& f : inputs()) tmp.write("in/" + f.name, f.data);
    ASSERT_EQ(run_vyko({"c", "in/*.*", "arc"}, options()).exit_code, 0);
    archive = tmp.read("ARC.VY");
  }
  std::string archive;

  // True when `name` in out/ holds one input whole.
  bool whole(const std::string& name) const {
    for (const InputFile& f : inputs()) {
      if (name.starts_with(f.name) && read_file(at("out/" + name)) == f.data) return true;
    }
    return false;
  }
};

TEST_F(FaultTools, EveryFailureEndsWithExitCodeOneAndLeavesNothingBroken) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  const std::vector<std::vector<std::string>> commands = {{"--test", "arc"},
                                                          {"--json", "arc"},
                                                          {"--extract", "arc", "--to", "out"},
                                                          {"--extract", "arc", "*.log", "--stdout"},
                                                          {"--salvage", "arc", "--to", "out"}};
  for (const std::vector<std::string>& args : commands) {
    ASSERT_EQ(::mkdir(at("out").c_str(), 0755), 0);
    const RunResult clean = run(args);
    ASSERT_EQ(clean.exit_code, 0) << args[0] << clean.err;
    fs::remove_all(at("out"));
    for (const char* op : {"open", "read", "write", "lseek", "fstat"}) {
      bool finished = false;
      int fired = 0;
      for (int n = 1; n < 200 && !finished; ++n) {
        const Fault fault{op, n, std::to_string(EIO)};
        SCOPED_TRACE(args[0] + " " + args.back() + " " + fault.text());
        ASSERT_EQ(::mkdir(at("out").c_str(), 0755), 0);
        const RunResult r = run_vyko(args, with_fault(options(), fault));
        ASSERT_FALSE(r.timed_out);
        finished = !fault_fired(r);
        fired += finished ? 0 : 1;
        const bool salvage = args[0] == "--salvage";
        if (r.exit_code == 0 && !salvage) {
          EXPECT_EQ(r.out, clean.out);
        } else if (r.exit_code == 0) {
          // A failed exclusive create reads as a name taken: the entry gets a numbered one.
          EXPECT_EQ(count_of(r.out, "recovered: "), count_of(clean.out, "recovered: "));
        } else {
          EXPECT_EQ(r.exit_code, 1) << r.err;
          EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;  // no DOS report
        }
        EXPECT_EQ(tmp.read("ARC.VY"), archive);
        std::set<std::string> top;
        for (const auto& e : fs::directory_iterator(root)) top.insert(e.path().filename());
        EXPECT_EQ(top, (std::set<std::string>{"ARC.VY", "in", "out"}));
        for (const auto& e : fs::directory_iterator(at("out"))) {
          const std::string name = e.path().filename();
          if (salvage) {
            // What it delivers is whole; a status call that fails just after the exclusive
            // create leaves that new file empty behind (the platform's create_if_free).
            EXPECT_TRUE(whole(name) || fs::file_size(e.path()) == 0) << name;
          } else if (!whole(name)) {
            EXPECT_NE(r.err.find("out/" + name), std::string::npos) << name << "\n" << r.err;
          }
        }
        fs::remove_all(at("out"));
      }
      EXPECT_TRUE(finished) << op;
      // Every command opens, reads, seeks and looks at its archive (the fault layer leaves
      // the standard streams alone, so a write fails only where a file is written).
      if (std::string(op) != "write") {
        EXPECT_GT(fired, 0) << op;
      } else if (args[0] == "--test" || args[0] == "--json") {
        EXPECT_EQ(fired, 0) << "a check writes nothing";
      }
    }
  }
}

// The output directory made for --to: a failure to make any level of it ends the command
// before anything is restored, with the reason, and leaves the levels made before it.
TEST_F(FaultTools, AnOutputDirectoryThatCannotBeMadeSaysWhy) {
  for (const char* command : {"--extract", "--salvage"}) {
    for (int n = 1;; ++n) {
      const Fault fault{"mkdir", n, std::to_string(EACCES)};
      SCOPED_TRACE(std::string(command) + " " + fault.text());
      const RunResult r =
          run_vyko({command, "arc", "--to", "new/sub"}, with_fault(options(), fault));
      fs::remove_all(at("new"));
      if (!fault_fired(r)) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(n, 3);  // two levels made
        break;
      }
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("vyko: new/sub: no output directory: permission denied\n"),
                std::string::npos)
          << r.err;
    }
  }
}

}  // namespace
}  // namespace vyko::test
