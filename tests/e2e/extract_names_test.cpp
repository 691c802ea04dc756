// Restoring never writes outside the output directory: stored names that are not bare file
// names are refused with a notice, an output name that is a symbolic link is replaced by a
// regular file, never followed, and the archive itself is never overwritten.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

using ExtractNames = ExtractFixture;

// Every name under `dir`, recursively, relative to it.
std::set<std::string> tree(const std::string& dir, const std::string& prefix = "") {
  // A directory that can't be opened yields an empty set. That also ends the recursion at regular
  // files, because opendir fails on them, so no entry type is checked.
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.insert(prefix + n);
    // The prefix grows with the depth: "work" found at the top is searched with the prefix
    // "work/", which gives "work/ARC.VY". Since opendir follows links, a link back up the tree
    // must not be present.
    for (const auto& sub : tree(dir + "/" + n, prefix + n + "/")) names.insert(sub);
  }
  ::closedir(d);
  return names;
}

TEST_F(ExtractNames, NamesThatAreNotBareFileNamesAreNotWrittenAnywhere) {
  struct Bad {
    // The two differ only for control characters, each of which the notice shows as a question
    // mark.
    std::string stored;
    std::string shown;
  };
  const std::vector<Bad> bad = {
      {"../X.BAT", "../X.BAT"},
      {"..\\X.BAT", "..\\X.BAT"},
      {"C:X.BAT", "C:X.BAT"},
      {"A/B", "A/B"},
      {"/ETC/X", "/ETC/X"},
      {"", ""},
      {".", "."},
      {"..", ".."},
      {"X\x01.BAT", "X?.BAT"},
      {"\n", "?"},
  };
  std::vector<ArchiveEntry> entries;
  std::string notices;
  for (const Bad& b : bad) {
    // Notices are gathered in entry order because the whole output is compared as one string.
    entries.push_back(stored_entry(b.stored, "payload", 0));
    notices += "\aFile: \"" + b.shown + "\" is not a plain file name. Skipped\r\n";
  }
  // Placed last, this entry comes out right only if each refused one is passed over together with
  // its data.
  entries.push_back(stored_entry("GOOD.TXT", "fine", 0));

  ::mkdir((root + "/work").c_str(), 0755);
  ::mkdir((root + "/work/out").c_str(), 0755);
  // The archive sits one level below the root, so "../X.BAT" would land inside the root whether
  // resolved from work or from work/out, and the listing below would show it.
  tmp.write("work/ARC.VY", archive_bytes(entries));
  const RunResult r = run_vyko({"r", "arc", "out"}, options("", root + "/work"));
  const std::string arc = root + "/work/ARC.VY";
  EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(arc, true) + notices +
                                     stored_line("GOOD.TXT", "out/") + extract_summary(1, arc));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(tree(root),
            (std::set<std::string>{"work", "work/ARC.VY", "work/out", "work/out/GOOD.TXT"}));
}

TEST_F(ExtractNames, SymbolicLinksInTheOutputDirectoryAreReplacedNotFollowed) {
  ::mkdir((root + "/out").c_str(), 0755);
  tmp.write("target.txt", "keep");
  // Link targets resolve from out, so this one leads to target.txt in the root and the third to
  // the root itself.
  ASSERT_EQ(::symlink("../target.txt", (root + "/out/A.TXT").c_str()), 0);
  ASSERT_EQ(::symlink("../nowhere.txt", (root + "/out/B.TXT").c_str()), 0);  // dangling
  ASSERT_EQ(::symlink("..", (root + "/out/C.TXT").c_str()), 0);              // a directory
  tmp.write("ARC.VY", archive_bytes({stored_entry("A.TXT", "new a", 0),
                                     literal_lzw_entry("B.TXT", "new b", 0),
                                     stored_entry("C.TXT", "new c", 0)}));

  // D asks about each link as about any existing file.
  RunResult r = run({"d", "arc", "out"}, "yny");
  // The keys answer in entry order: y replaces A.TXT, n bypasses B.TXT and y replaces C.TXT, hence
  // a summary of 2.
  EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, false) +
                                     "\aOutput file: out/A.TXT Exists.  Overwrite? \r\n" +
                                     stored_line("A.TXT", "out/") +
                                     "\aOutput file: out/B.TXT Exists.  Overwrite? Bypassed\r\n" +
                                     "\aOutput file: out/C.TXT Exists.  Overwrite? \r\n" +
                                     stored_line("C.TXT", "out/") + extract_summary(2, infile));
  EXPECT_EQ(tmp.read("target.txt"), "keep");
  // stat_of uses lstat, so this proves the name itself is no longer a link; reading the contents
  // alone would pass through one.
  EXPECT_TRUE(stat_of(root + "/out/A.TXT").regular);
  EXPECT_EQ(tmp.read("out/A.TXT"), "new a");
  EXPECT_TRUE(stat_of(root + "/out/C.TXT").regular);
  EXPECT_EQ(tmp.read("out/C.TXT"), "new c");
  EXPECT_FALSE(stat_of(root + "/out/B.TXT").regular);  // bypassed: still the link

  // R overwrites the dangling link without creating its target.
  r = run({"r", "arc", "out"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(stat_of(root + "/out/B.TXT").regular);
  EXPECT_EQ(tmp.read("out/B.TXT"), "new b");
  // Opening the dangling link for creation would have made this file.
  EXPECT_FALSE(tmp.exists("nowhere.txt"));
  EXPECT_EQ(tmp.read("target.txt"), "keep");
}

TEST_F(ExtractNames, TheArchiveBeingReadIsNeverOverwritten) {
  // The clashing name stands between two good entries, so B.TXT shows that reading goes on after
  // the skip. With no output directory given, entries go where the archive lies.
  const std::string arc =
      archive_bytes({stored_entry("A.TXT", "a", 0), stored_entry("ARC.VY", "not an archive", 0),
                     stored_entry("B.TXT", "b", 0)});
  tmp.write("ARC.VY", arc);
  const RunResult r = run({"r", "arc"});
  EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, true) + stored_line("A.TXT") +
                                     "\aFile: \"ARC.VY\" is the archive being read. Skipped\r\n" +
                                     stored_line("B.TXT") + extract_summary(2, infile));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(tmp.read("ARC.VY"), arc);
  EXPECT_EQ(tmp.read("B.TXT"), "b");
}

}  // namespace
}  // namespace vyko::test
