// The readers (L, F, D, R) only read the archive: one that is read-only, or that belongs to
// another user who lets others read it, is listed and restored as any other. "Requested
// file ... not found" is said only when no such file is there; a file that is there but
// cannot be opened is the I/O error report, with the reason on standard error, exit code
// 1. The add still needs write access and says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

class ReadersOpen : public ExtractFixture {
 protected:
  void SetUp() override {
    // Others (the user nobody) may enter the directory and read the archive.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    archive = archive_bytes({stored_entry("A.TXT", "alpha", 0), stored_entry("B.TXT", "", 0)});
    tmp.write("ARC.VY", archive);
  }

  // Runs `command` on the archive (D and R into a fresh directory "out" that anyone may
  // write to), as root or as nobody.
  RunResult reader(const std::string& command, bool as_nobody = false) {
    std::vector<std::string> args = {command, "arc"};
    if (command == "d" || command == "r") {
      std::filesystem::remove_all(root + "/out");
      EXPECT_EQ(::mkdir((root + "/out").c_str(), 0777), 0);
      EXPECT_EQ(::chmod((root + "/out").c_str(), 0777), 0);
      args.push_back("out");
    }
    RunOptions opt = options();
    opt.as_nobody = as_nobody;
    return run_vyko(args, opt);
  }

  std::string report(const std::string& command, int io_result) const {
    const std::string file = command == "d" || command == "r" ? infile : "ARC.VY";
    return banner() + "\r\n\aIOResult: " + std::string(io_result < 10 ? "  " : " ") +
           std::to_string(io_result) + " DOS Error:   0 while reading/writing File: " + file +
           "\r\nPress any key to continue....\a\r\n\r\n";
  }

  std::string archive;
};

const std::vector<std::string> kReaders = {"l", "f", "d", "r"};

TEST_F(ReadersOpen, AReadOnlyArchiveIsListedAndRestored) {
  for (const std::string& command : kReaders) {
    SCOPED_TRACE(command);
    const RunResult writable = reader(command);
    ASSERT_EQ(writable.exit_code, 0) << writable.out;
    ASSERT_EQ(::chmod(tmp.file("ARC.VY").c_str(), 0444), 0);
    const RunResult r = reader(command);
    ASSERT_EQ(::chmod(tmp.file("ARC.VY").c_str(), 0644), 0);
    EXPECT_EQ(mask_seconds(r.out), mask_seconds(writable.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    if (command == "d" || command == "r") {
      EXPECT_EQ(tmp.read("out/A.TXT"), "alpha");
    }
  }
  EXPECT_TRUE(tmp.read("ARC.VY") == archive);
}

// Root may write any file, so the archive of another user is shown by running as nobody.
TEST_F(ReadersOpen, AnotherUsersArchiveIsListedAndRestoredWhenItMayBeRead) {
  for (const std::string& command : kReaders) {
    SCOPED_TRACE(command);
    const RunResult mine = reader(command);
    ASSERT_EQ(mine.exit_code, 0) << mine.out;
    const RunResult r = reader(command, true);
    if (r.no_privileges_to_drop) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(mask_seconds(r.out), mask_seconds(mine.out));
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST_F(ReadersOpen, AnArchiveThatCannotBeOpenedIsAnIoErrorNotNotFound) {

  // Not readable by nobody.
  ASSERT_EQ(::chmod(tmp.file("ARC.VY").c_str(), 0600), 0);
  for (const std::string& command : kReaders) {
    SCOPED_TRACE(command + " as nobody");
    const RunResult r = reader(command, true);
    if (r.no_privileges_to_drop) break;
    EXPECT_EQ(r.out, report(command, 5));
    EXPECT_EQ(r.err, "vyko: " + (command == "l" || command == "f" ? "ARC.VY" : infile) +
                         ": permission denied\n");
    EXPECT_EQ(r.exit_code, 1);
  }
  // Not a file at all.
  std::filesystem::remove(tmp.file("ARC.VY"));
  ASSERT_EQ(::mkdir(tmp.file("ARC.VY").c_str(), 0755), 0);
  for (const std::string& command : kReaders) {
    SCOPED_TRACE(command + ", a directory");
    const RunResult r = reader(command);
    EXPECT_EQ(r.out, report(command, 5));
    EXPECT_NE(r.err.find("ARC.VY: is a directory\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST_F(ReadersOpen, TheAddNeedsWriteAccessAndSaysSo) {
  tmp.write("C.TXT", "charlie");
  ASSERT_EQ(::chmod(tmp.file("ARC.VY").c_str(), 0444), 0);
  const RunResult r = run_vyko({"c", "C.TXT", "arc"}, options());
  EXPECT_NE(r.out.find("\aIOResult:   5 DOS Error:   0 while reading/writing File: " + infile),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "vyko: " + infile + ": it is read-only\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(tmp.read("ARC.VY") == archive);
}

}  // namespace
}  // namespace vyko::test
