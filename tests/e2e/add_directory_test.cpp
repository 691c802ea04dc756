// The add command's directory search when the directory is there but cannot be read: not
// "No files found to Compress" with exit code 0, and never a list cut short, but the I/O
// error report naming the directory (the DOS error of the failure), the reason on standard
// error and exit code 1, with nothing added.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "e2e/add_test_util.h"
#include "e2e/fault_expect.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

std::string report(int dos_error, const std::string& dir) {
  return banner() + "\r\n\aIOResult:   0 DOS Error: " + (dos_error < 10 ? "  " : " ") +
         std::to_string(dos_error) + " while reading/writing File: " + dir +
         "/\r\nPress any key to continue....\a\r\n\r\n";
}

class AddDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(t.file("in").c_str(), 0755), 0);
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) {
      t.write(std::string("in/") + name, std::string("text of ") + name);
    }
  }
  TempDir t;
  std::string in = real_dir(t) + "/in";
};

// An ordinary user may enter a directory of mode 711 but not read it.
TEST_F(AddDirectory, AnUnreadableDirectoryIsAnIoError) {
  ASSERT_EQ(::chmod(t.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(in.c_str(), 0711), 0);
  RunOptions opt = in_dir(t.path());
  opt.as_nobody = true;
  const RunResult r = run_vyko({"c", "in/*.*", "arc"}, opt);
  if (r.no_privileges_to_drop) GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(r.out, report(5, in));
  EXPECT_EQ(r.err, "vyko: " + in + "/: the directory cannot be read: Permission denied\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(t.exists("ARC.VY"));
}

// Opening the directory fails, or reading it fails after its first names (as with an I/O
// error in the middle of a large directory): either way nothing is added.
TEST_F(AddDirectory, AFailureOpeningOrReadingTheDirectoryIsAnIoError) {
  struct Case {
    Fault fault;
    int dos_error;
    const char* reason;
  };
  const Case cases[] = {
      {{"opendir", 1, std::to_string(EIO)}, 30, "Input/output error"},
      {{"opendir", 1, std::to_string(ENOMEM)}, 8, "Cannot allocate memory"},
      {{"opendir", 1, std::to_string(EMFILE)}, 4, "Too many open files"},
      {{"readdir", 2, std::to_string(EIO)}, 30, "Input/output error"},
      {{"readdir", 5, std::to_string(EIO)}, 30, "Input/output error"},
  };
  for (const bool existing : {false, true}) {
    if (existing) {
      t.write("Z.TXT", "zzz");
      ASSERT_EQ(run_vyko({"c", "Z.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
    }
    const std::string before = existing ? t.read("ARC.VY") : "";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.fault.text() + (existing ? ", existing archive" : ", no archive"));
      const RunResult r = run_vyko({"c", "in/*.*", "arc"}, with_fault(in_dir(t.path()), c.fault));
      ASSERT_TRUE(fault_fired(r)) << r.err;
      EXPECT_EQ(r.out, report(c.dos_error, in));
      EXPECT_NE(r.err.find("vyko: " + in + "/: the directory cannot be read: " + c.reason + "\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(t.exists("ARC.VY"), existing);
      EXPECT_TRUE(t.read("ARC.VY") == before);
    }
  }
}

}  // namespace
}  // namespace vyko::test
