// A restore never destroys a good file: a file being restored takes its name only once it
// is complete and checked, so that a file-size limit, a full disk, a break or a hang-up
// during r or --extract --overwrite leaves the old file exactly as it was, with the reason
// on standard error, and no cut-short file under an entry's name, new or old.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/add_test_util.h"
#include "e2e/extract_expect.h"
#include "e2e/fault_expect.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"
#include "support/sanitizers.h"

namespace vyko::test {
namespace {

// The good file that stands under the entry's name before each run.
const std::string kOld = "the good old file, which must survive";

class RestoreSafety : public ExtractFixture {
 protected:
  // An archive `name` with one entry TEXT.DAT of `data`, compressed by the add (or stored,
  // for data that does not compress).
  void make_archive(const std::string& name, const std::string& data) {
    ::mkdir((root + "/in").c_str(), 0755);
    tmp.write("in/TEXT.DAT", data);
    ASSERT_EQ(run({"c", "in/TEXT.DAT", name}).exit_code, 0);
  }
  // The output directory `dir` with the old TEXT.DAT in it; returns what it holds.
  std::set<std::string> prepare_out(const std::string& dir) {
    ::mkdir((root + "/" + dir).c_str(), 0755);
    tmp.write(dir + "/TEXT.DAT", kOld);
    return tree_of(root + "/" + dir);
  }
  // The commands that restore over the old file, into `dir`.
  static std::vector<std::vector<std::string>> restores(const std::string& archive,
                                                        const std::string& dir) {
    return {{"r", archive, dir}, {"--extract", archive, "--to", dir, "--overwrite"}};
  }
};

// A file-size limit and a disk that fills: the write that fails leaves the old file, and
// the reason is said; the DOS commands end as the DOS program did (the engine's failure for
// a compressed entry, DISK FULL for a stored one).
TEST_F(RestoreSafety, AFileSizeLimitLeavesTheOldFile) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  struct Case {
    const char* what;
    std::string data;
    std::string dos_end;
    int dos_exit;
  };
  const std::vector<Case> cases = {
      {"compressed", number_list(400000), ENGINE_FAILURE_END, 1},
      {"stored", noise(300000), DISK_FULL_END, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = std::string("A") + c.what[0];
    make_archive(archive, c.data);
    for (const std::vector<std::string>& args : restores(archive, "out")) {
      SCOPED_TRACE(args[0]);
      const std::set<std::string> before = prepare_out("out");
      for (const rlim_t limit : {rlim_t{0}, rlim_t{100000}}) {
        RunOptions o = options();
        o.fsize_limit = limit;
        const RunResult r = run_vyko(args, o);
        EXPECT_EQ(tmp.read("out/TEXT.DAT"), kOld) << limit;
        EXPECT_EQ(tree_of(root + "/out"), before) << limit;
        if (args[0] == "r") {
          EXPECT_TRUE(r.out.ends_with(c.dos_end)) << r.out;
          EXPECT_EQ(r.exit_code, c.dos_exit);
          EXPECT_EQ(r.err, "vyko: out/TEXT.DAT: the file-size limit is reached\n");
        } else {
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.exit_code, 1);
          EXPECT_NE(r.err.find("vyko: out/TEXT.DAT: not restored: the file-size limit is "
                               "reached; the file there is as it was\n"),
                    std::string::npos)
              << r.err;
        }
      }
    }
  }
}

// A disk that fills (a tmpfs of 2 MiB) while an 8 MB file is restored over the old one.
class FullDisk : public RestoreSafety {
 protected:
  void SetUp() override {
    small_ = root + "/small";
    ASSERT_EQ(::mkdir(small_.c_str(), 0755), 0);
    if (::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=2m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(small_.c_str(), MNT_DETACH);
  }
  std::string small_;
  bool mounted_ = false;
};

TEST_F(FullDisk, AFullDiskLeavesTheOldFileAndSaysWhy) {
  for (const bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "stored");
    const std::string archive = compressed ? "BIG1" : "BIG2";
    make_archive(archive, compressed ? number_list(8637522) : noise(8637522));
    for (const std::vector<std::string>& args : restores(archive, "small")) {
      SCOPED_TRACE(args[0]);
      const std::set<std::string> before = prepare_out("small");
      const RunResult r = run(args);
      EXPECT_EQ(tmp.read("small/TEXT.DAT"), kOld);
      EXPECT_EQ(tree_of(small_), before);
      EXPECT_NE(r.err.find("small/TEXT.DAT: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("the disk is full"), std::string::npos) << r.err;
      EXPECT_EQ(r.exit_code, args[0] == "r" && !compressed ? 99 : 1);
    }
  }
}

// SIGTERM or SIGHUP while a large file is being restored: the program ends by that signal,
// and the old file is as it was; nothing else is left in the directory.
TEST_F(RestoreSafety, ABreakOrAHangUpDuringTheRestoreLeavesTheOldFile) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  const std::string big = number_list(std::size_t{40} << 20);
  make_archive("big", big);
  for (const std::vector<std::string>& args : restores("big", "out")) {
    for (const int sig : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(args[0] + " " + strsignal(sig));
      const std::set<std::string> before = prepare_out("out");
      VykoProcess p(args, options());
      // Under way: the new file is open without a name, or under its hidden temporary one.
      while (!p.writes_unnamed_in(root + "/out", ".TEXT.DAT") && p.running()) {
      }
      p.signal(sig);
      const RunResult r = p.finish();
      if (r.term_signal == sig) {
        EXPECT_EQ(tmp.read("out/TEXT.DAT"), kOld);
        EXPECT_EQ(tree_of(root + "/out"), before);
        EXPECT_EQ(r.err, "");
      } else {  // the signal came once the file was in place: it is whole
        EXPECT_TRUE(tmp.read("out/TEXT.DAT") == big);
      }
    }
  }
}

// A new file likewise: a break while it is restored leaves no file of its name.
TEST_F(RestoreSafety, ABreakDuringTheRestoreOfANewFileLeavesNone) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  make_archive("big", number_list(std::size_t{40} << 20));
  ::mkdir((root + "/out").c_str(), 0755);
  VykoProcess p({"r", "big", "out"}, options());
  while (!p.writes_unnamed_in(root + "/out", "TEXT.DAT") && p.running()) {
  }
  p.signal(SIGTERM);
  const RunResult r = p.finish();
  if (r.term_signal == SIGTERM) {
    EXPECT_EQ(tree_of(root + "/out"), std::set<std::string>{});
  }
}

// Each host call of a restore that replaces a file failing in turn (the Nth call of an
// operation, N = 1, 2, ... until a run no longer meets the fault), for a large entry (no name
// until it is whole, then a link and a rename) and a small one (a hidden name, a rename): the
// file is the old one or the whole new one, never anything else, no temporary name is left,
// and a run that does not replace it says why, naming the file that failed.
TEST_F(RestoreSafety, EveryFailingCallOfAReplacementLeavesTheOldFileOrTheNew) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  for (const std::string& data : {number_list(300000), std::string("a small new TEXT.DAT")}) {
    SCOPED_TRACE(data.size());
    std::filesystem::remove(root + "/ARC.VY");
    make_archive("arc", data);
    for (const char* op : {"open_unnamed", "open", "link_fd", "rename", "may_write", "lstat",
                           "fstat", "write", "futimens", "fchmod", "close", "unlink"}) {
      bool finished = false;
      for (int n = 1; n < 200 && !finished; ++n) {
        const Fault fault{op, n, std::to_string(EIO)};
        SCOPED_TRACE(fault.text());
        std::filesystem::remove_all(root + "/out");
        const std::set<std::string> before = prepare_out("out");
        const RunResult r = run_vyko({"r", "arc", "out"}, with_fault(options(), fault));
        finished = !fault_fired(r);
        const std::string now = tmp.read("out/TEXT.DAT");
        EXPECT_TRUE(now == kOld || now == data) << now.size();
        EXPECT_EQ(tree_of(root + "/out"), before);
        if (finished || now == data) continue;
        EXPECT_EQ(r.exit_code, 1) << r.out;
        // Why, naming the file that failed (the restored one, or the archive).
        const std::size_t said = r.err.find('\n') + 1;
        EXPECT_TRUE(r.err.substr(said).starts_with("vyko: out/TEXT.DAT: ") ||
                    r.err.substr(said).starts_with("vyko: " + infile + ": "))
            << r.err;
      }
      EXPECT_TRUE(finished) << op;
    }
  }
}

// Where the file system has no files without a name, the file is written under a hidden
// temporary name, and a leftover of that name from a run that was killed is replaced.
TEST_F(RestoreSafety, WithoutUnnamedFilesAHiddenNameIsUsedAndALeftoverReplaced) {
  make_archive("arc", number_list(200000));
  const std::set<std::string> before = prepare_out("out");
  tmp.write("out/.TEXT.DAT.vyko-tmp", "a leftover of a run that was killed");
  RunOptions o = with_fault(options(), Fault{"open_unnamed", 1, std::to_string(EOPNOTSUPP)});
  const RunResult r = run_vyko({"r", "arc", "out"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(tmp.read("out/TEXT.DAT"), number_list(200000));
  EXPECT_EQ(tree_of(root + "/out"), before);
}

}  // namespace
}  // namespace vyko::test
