/*
 * Checks three path operations: splitting into directory, name and extension, expanding to a full
 * path, and changing the current directory. Splitting is tested on text alone. The other two run
 * in the fixture's temporary directory, because their results depend on the current directory and
 * on how the directories on disk are spelled. Failures of change_dir are read back through
 * take_io_result.
 */
#include "platform/files/paths.h"

#include <sys/stat.h>

#include "unit/platform/platform_fixture.h"

namespace vyko::platform {
namespace {

TEST(Paths, SplitsNameAndExtension) {
  struct Case {
    const char* path;
    // When set, the name is cut to eight characters and the extension to its dot and three more:
    // LONGARCHIVENAME.HTML gives LONGARCH and .HTM.
    bool cut;
    const char* dir;
    const char* name;
    const char* ext;
  } const cases[] = {
      {"/a/b/README.TXT", false, "/a/b/", "README", ".TXT"},
      {"README", false, "", "README", ""},
      {"X.", false, "", "X", "."},  // a trailing dot is the extension
      {"/a/b/", false, "/a/b/", "", ""},
      {"a.b/c", false, "a.b/", "c", ""},
      {"A.B.C", false, "", "A.B", ".C"},
      {"C:ARC", false, "C:", "ARC", ""},
      {"C:\\DOS\\ARC.VY", false, "C:/DOS/", "ARC", ".VY"},
      {"/d/LONGARCHIVENAME.HTML", false, "/d/", "LONGARCHIVENAME", ".HTML"},
      {"/d/LONGARCHIVENAME.HTML", true, "/d/", "LONGARCH", ".HTM"},
      {"/d/*.*", true, "/d/", "*", ".*"},
  };
  for (const auto& c : cases) {
    const PathParts p = split_path(c.path, c.cut);
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
}

using PathsInDir = PlatformTest;

TEST_F(PathsInDir, ExpandsAgainstTheCurrentDirectory) {
  // The directory has to exist with this mixed case: "sub\\file" then expands to Sub/FILE, the
  // directory as on disk and the last name in capitals.
  ASSERT_EQ(::mkdir("Sub", 0777), 0);
  const std::string parent = cwd_.substr(0, cwd_.rfind('/'));
  const std::pair<std::string, std::string> cases[] = {
      {"arc", cwd_ + "/ARC"},
      {"arc.vy", cwd_ + "/ARC.VY"},
      {"./Sub//x/../name.txt", cwd_ + "/Sub/NAME.TXT"},
      {"sub\\file", cwd_ + "/Sub/FILE"},  // '\' is a separator; the directory's host spelling
      {"Sub/", cwd_ + "/Sub/"},
      {"Sub/.", cwd_ + "/Sub"},  // a directory at the end keeps its spelling
      {"..", parent},
      {"", cwd_},
      {"/../../a//b/./c", "/a/b/C"},
      {"/", "/"},
      {"C:\\ARC", "C:/ARC"},  // a drive letter names no drive here: left as it is
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(expand_path(in), out) << in;
}

TEST_F(PathsInDir, ChangesDirectoryCaseInsensitively) {
  ASSERT_EQ(::mkdir("Out", 0777), 0);
  change_dir("");
  EXPECT_EQ(take_io_result(), 0);
  EXPECT_EQ(get_dir(), cwd_);
  change_dir("OUT");
  EXPECT_EQ(take_io_result(), 0);
  EXPECT_EQ(get_dir(), cwd_ + "/Out");
  change_dir("..");
  change_dir("missing");
  EXPECT_EQ(take_io_result(), kDosPathNotFound);
  // A bare drive has a number of its own, while a missing directory and a plain file both give
  // path not found.
  change_dir("E:");
  EXPECT_EQ(take_io_result(), kDosInvalidDrive);
  write("plain", "x");
  change_dir("plain");
  EXPECT_EQ(take_io_result(), kDosPathNotFound);
  // Still the starting directory, so none of the three failed changes moved it.
  EXPECT_EQ(get_dir(), cwd_);
}

}  // namespace
}  // namespace vyko::platform
