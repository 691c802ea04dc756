// The add command's search: which files a mask adds, in which order, and what it skips.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/add_test_util.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

using Names = std::vector<std::string>;

TEST(AddMask, ArchiveInTheMaskDirectoryIsNeverAddedToItself) {
  TempDir t;
  const std::string arc = real_dir(t) + "/ARC.VY";
  t.write("A.TXT", "abab");
  t.write("B.TXT", "abababab");

  // First run: the archive is created by the first file.
  RunResult r = run_vyko({"c", "*.*", "arc"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(matches_with_seconds(r.out, banner() + report_line("A.TXT", 4, arc, 4, "0", 0xAE92) +
                                              report_line("B.TXT", 8, arc, 8, "0", 0xF0E7) +
                                              summary_lines(2, arc)));
  EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"A.TXT", "B.TXT"}));

  // Second run: the archive matches the mask and is skipped, not counted.
  r = run_vyko({"c", "*.*", "ARC"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(matches_with_seconds(r.out, banner() + report_line("A.TXT", 4, arc, 4, "0", 0xAE92) +
                                              report_line("B.TXT", 8, arc, 8, "0", 0xF0E7) +
                                              summary_lines(2, arc)));
  EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"A.TXT", "B.TXT", "A.TXT", "B.TXT"}));
}

TEST(AddMask, ArchiveReachedUnderAnotherNameOrAFileOfItsNameElsewhereIsSkipped) {
  TempDir t;
  std::filesystem::create_directory(t.file("in"));
  std::filesystem::create_directory(t.file("out"));
  t.write("in/A.TXT", "abab");
  ASSERT_EQ(run_vyko({"c", "in/a.txt", "out/arc"}, in_dir(t.path())).exit_code, 0);
  ASSERT_EQ(::link(t.file("out/ARC.VY").c_str(), t.file("in/LINK.DAT").c_str()), 0);
  t.write("in/ARC.VY", "not the archive, but named like it");

  const RunResult r = run_vyko({"c", "in/*.*", "out/arc"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(entry_names(t.read("out/ARC.VY")), (Names{"A.TXT", "A.TXT"}));
}

TEST(AddMask, HostNamesMatchInAnyCaseAndAreStoredUpperCased) {
  TempDir t;
  const std::string arc = real_dir(t) + "/ARC.VY";
  t.write("lower.txt", "abababab");
  t.write("Mixed.Txt", "abab");
  const RunResult r = run_vyko({"c", "*.TXT", "arc"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(matches_with_seconds(
      r.out, banner() + report_line("LOWER.TXT", 8, arc, 8, "0", 0xF0E7) +
                 report_line("MIXED.TXT", 4, arc, 4, "0", 0xAE92) + summary_lines(2, arc)));
  const std::vector<ReadEntry> e = read_entries(t.read("ARC.VY"));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].raw_header.substr(41, 13), "\x09LOWER.TXT   ");
}

TEST(AddMask, WhichFilesAMaskAdds) {
  struct Case {
    const char* mask;
    Names added;
  };
  const Case cases[] = {
      {"b.txt", {"B.TXT"}},           // no wildcards: exactly that file
      {"*.txt", {"A.TXT", "B.TXT"}},  // neither the directory D.TXT nor its files
      {"*", {"NOEXT"}},               // only names without an extension
      {"?.*", {"A.TXT", "B.TXT", "C.DAT"}},
      {"*.*", {"A.TXT", "B.TXT", "C.DAT", "NOEXT"}},
      {"d.txt/*.*", {"INNER.TXT"}},  // a directory is searched only when named
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    TempDir t;
    const std::string src = t.file("src");
    std::filesystem::create_directory(src);
    std::filesystem::create_directory(src + "/D.TXT");
    write_file(src + "/D.TXT/INNER.TXT", "inner");
    for (const char* n : {"A.TXT", "B.TXT", "C.DAT", "NOEXT"}) write_file(src + "/" + n, n);
    ASSERT_EQ(::mkfifo((src + "/F.TXT").c_str(), 0644), 0);  // would block an open
    const RunResult r = run_vyko({"c", c.mask, "../out"}, in_dir(src, RLIM_INFINITY, 10000));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(entry_names(t.read("OUT.VY")), c.added);
  }
}

TEST(AddMask, NothingToAddCreatesNoArchive) {
  TempDir t;
  t.write("A.TXT", "abab");
  for (const char* mask : {"*.xyz", "missing/*.*", "nofile.txt", "arc.vy"}) {
    SCOPED_TRACE(mask);
    const RunResult r = run_vyko({"c", mask, "arc"}, in_dir(t.path()));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, banner() + "No files found to Compress\r\n");
    EXPECT_FALSE(t.exists("ARC.VY"));
  }
}

// An unquoted mask the shell expanded: parameters 2 and 3 are used as given, so the
// second matching file stands as the archive; it is no archive and stays untouched.
// `vyko c * new` in a directory of A.TXT, B.VY and C.TXT reaches vyko as four parameters:
// refused before anything is opened, so the archive B.VY is not appended to.
TEST(AddMask, MaskExpandedByTheShellIsRefused) {
  TempDir t;
  t.write("B.TXT", "abababab");
  ASSERT_EQ(run_vyko({"c", "B.TXT", "b"}, in_dir(t.path())).exit_code, 0);
  std::remove(t.file("B.TXT").c_str());
  t.write("A.TXT", "abab");
  t.write("C.TXT", "cdcd");
  const std::string archive = t.read("B.VY");
  const RunResult r = run_vyko({"c", "A.TXT", "B.VY", "C.TXT", "new"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, banner());
  EXPECT_NE(r.err.find("Quote it"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vyko --add archive *.txt"), std::string::npos) << r.err;
  EXPECT_TRUE(t.read("B.VY") == archive);
  EXPECT_FALSE(t.exists("NEW.VY"));
  EXPECT_FALSE(t.exists("C.VY"));
}

TEST(AddMask, NamesThatAreNotDosNamesAreReportedOnStandardError) {
  TempDir t;
  t.write("A.TXT", "abab");
  t.write("longfilename.txt", "x");
  t.write("two.dots.txt", "x");
  const RunResult r = run_vyko({"c", "*.txt", "arc"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"A.TXT"}));
  EXPECT_EQ(r.out.find("longfilename"), std::string::npos);
  EXPECT_NE(r.err.find("longfilename.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("two.dots.txt"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;

  // A mask with a long extension matches the DOS way (as "*.HTM") and still names the
  // long host names it leaves out.
  t.write("PAGE.HTM", "<p>");
  t.write("index.html", "<p>");
  const RunResult h = run_vyko({"c", "*.html", "web"}, in_dir(t.path()));
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_EQ(entry_names(t.read("WEB.VY")), (Names{"PAGE.HTM"}));
  EXPECT_NE(h.err.find("index.html"), std::string::npos) << h.err;
}

// The host names of the "not added" notices in `err` that name files of `dir` (a real path).
Names left_out_names(const std::string& err, const std::string& dir) {
  Names names;
  const std::string lead = "vyko: not added: " + dir + "/";
  for (std::size_t at = err.find(lead); at != std::string::npos; at = err.find(lead, at + 1)) {
    const std::size_t from = at + lead.size();
    const std::size_t end = err.find(" (", from);
    names.push_back(err.substr(from, end - from));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ascii_upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// Whatever the mask, every regular file it reaches is added or named on standard error: by
// the DOS mask when the file has a DOS name, else by its host name (as a shell pattern, or
// the DOS way with the name split at its last dot). `*.*` reaches every file. Directories
// and FIFOs are neither.
TEST(AddMask, EveryFileAMaskReachesIsAddedOrNamed) {
  const Names files = {"ABC.TXT",      "NOEXT",     "README.md",       "a.txt",
                       "abc.markdown", ".hidden",   "configure.ac",    "My Notes.txt",
                       "apt-cdrom",    "copyright", "notes.backup.txt"};
  struct Case {
    const char* mask;
    Names added;
    Names named;
  };
  const Case cases[] = {
      {"*.*",
       {"A.TXT", "ABC.TXT", "NOEXT", "README.MD"},
       {".hidden", "My Notes.txt", "abc.markdown", "apt-cdrom", "configure.ac", "copyright",
        "notes.backup.txt"}},
      // README.md has a DOS name, which `*` does not match (it has an extension).
      {"*",
       {"NOEXT"},
       {"My Notes.txt", "abc.markdown", "apt-cdrom", "configure.ac", "copyright",
        "notes.backup.txt"}},
      {"*.TXT", {"A.TXT", "ABC.TXT"}, {"My Notes.txt", "notes.backup.txt"}},
      {"A?C.*", {"ABC.TXT"}, {"abc.markdown"}},
      {"copyright", {}, {"copyright"}},
  };
  TempDir t;
  const std::string src = t.file("src");
  std::filesystem::create_directory(src);
  std::filesystem::create_directory(src + "/docs.d");
  ASSERT_EQ(::mkfifo((src + "/pipe").c_str(), 0644), 0);
  for (const std::string& f : files) write_file(src + "/" + f, "text of " + f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    std::remove(t.file("OUT.VY").c_str());
    const RunResult r = run_vyko({"c", c.mask, "../out"}, in_dir(src, RLIM_INFINITY, 10000));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(entry_names(t.read("OUT.VY")), c.added);
    EXPECT_EQ(left_out_names(r.err, real_dir(t) + "/src"), c.named) << r.err;
    // The summary line stays the DOS program's.
    EXPECT_NE(r.out.find(c.added.empty() ? "No files found to Compress"
                                         : std::to_string(c.added.size()) + " File(s) added"),
              std::string::npos)
        << r.out;
  }
}

// `*.*` over real folders with long names (this tree's own, and the documentation folders of
// the installed packages, where `copyright` has no dot): every regular file is added or
// named, exactly once.
TEST(AddMask, StarDotStarOverRealFoldersLeavesNothingOutInSilence) {
  namespace fs = std::filesystem;
  std::vector<std::string> folders = {source_file("docs"), source_file("scripts"),
                                      source_file("src/commands/add"), source_file("tests/e2e")};
  std::error_code ec;
  std::vector<std::string> docs;
  for (const auto& e : fs::directory_iterator("/usr/share/doc", ec)) {
    if (e.is_directory()) docs.push_back(e.path().string());
  }
  std::sort(docs.begin(), docs.end());
  if (docs.size() > 12) docs.resize(12);
  folders.insert(folders.end(), docs.begin(), docs.end());
  std::size_t files_seen = 0;
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    const std::string dir = fs::canonical(folder, ec).string();
    if (ec) continue;
    Names regular;
    bool usable = true;
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (!e.is_regular_file()) continue;
      const std::string n = e.path().filename().string();
      // ASCII names the test can upper-case, files it can read, a few MB in all.
      usable = usable && std::all_of(n.begin(), n.end(), [](char c) { return c > ' ' && c < 127; });
      usable = usable && ::access(e.path().c_str(), R_OK) == 0;
      bytes += e.file_size();
      regular.push_back(n);
    }
    if (!usable || bytes > (8u << 20) || regular.empty()) continue;
    files_seen += regular.size();
    TempDir t;
    const RunResult r = run_vyko({"c", dir + "/*.*", "out"}, in_dir(t.path()));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const Names named = left_out_names(r.err, dir);
    Names added = t.exists("OUT.VY") ? entry_names(t.read("OUT.VY")) : Names{};
    std::sort(added.begin(), added.end());
    Names accounted;
    for (const std::string& n : regular) {
      const bool is_named = std::binary_search(named.begin(), named.end(), n);
      const bool is_added = std::binary_search(added.begin(), added.end(), ascii_upper(n));
      EXPECT_NE(is_named, is_added)
          << n << (is_named ? " is both added and named" : " is left out in silence");
    }
    EXPECT_EQ(named.size() + added.size(), regular.size()) << r.err;
  }
  EXPECT_GT(files_seen, 20u);
}

// Each name left out gets one line on standard error with the reason that applies to it.
TEST(AddMask, EachNameLeftOutSaysWhy) {
  struct Case {
    std::string code_page;  // VYKO_CODEPAGE, empty for the default
    Names files;            // in the mask's directory
    std::string left_out;   // the one that is not added
    std::string reason;
  };
  const Case cases[] = {
      {"", {"longfilename.txt"}, "longfilename.txt", "not a DOS 8.3 name"},
      {"850",
       {"\u043f\u0440\u0438\u0432\u0435\u0442.txt"},
       "\u043f\u0440\u0438\u0432\u0435\u0442.txt",
       "no \"\u043f\" in code page 850"},
      {"", {"s\u00f8ren.txt"}, "s\u00f8ren.txt", "no \"\u00f8\" in code page 437"},
      {"", {"caf\xE9.txt"}, "caf\xE9.txt", "the name is not UTF-8"},  // Latin-1
      {"", {"README.TXT", "readme.txt"}, "readme.txt", "same DOS name as README.TXT"},
      {"", {"Readme.txt", "readme.txt"}, "readme.txt", "same DOS name as Readme.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left_out + ", code page " + c.code_page);
    TempDir t;
    std::filesystem::create_directory(t.file("in"));
    for (const std::string& f : c.files) t.write("in/" + f, "text of " + f);
    RunOptions opt = in_dir(t.path());
    if (!c.code_page.empty()) opt.env = {{"VYKO_CODEPAGE", c.code_page}};
    const RunResult r = run_vyko({"c", "in/*.txt", "arc"}, opt);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.err,
              "vyko: not added: " + real_dir(t) + "/in/" + c.left_out + " (" + c.reason + ")\n");
    EXPECT_EQ(t.exists("ARC.VY"), c.files.size() > 1) << "the twin's hit is added";
  }
}

TEST(AddMask, HiddenAndSystemFilesAreAddedWithTheirBits) {
  TempDir t;
  t.write("H.TXT", "abab");
  if (::setxattr(t.file("H.TXT").c_str(), "user.DOSATTRIB", "0x06", 4, 0) != 0)
    GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
  const RunResult r = run_vyko({"c", "*.*", "arc"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 0);
  const std::vector<ReadEntry> e = read_entries(t.read("ARC.VY"));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].header.FILEATTR, 0x26);
}

TEST(AddMask, ArchiveNameGetsTheDefaultExtensionOnlyWithoutOne) {
  struct Case {
    const char* param;
    const char* file;
  };
  const Case cases[] = {{"arc", "ARC.VY"},
                        {"arc.ko", "ARC.KO"},
                        {"arc.", "ARC."},
                        {"Long-Archive-Name", "LONG-ARCHIVE-NAME.VY"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    TempDir t;
    t.write("A.TXT", "abab");
    const std::string arc = real_dir(t) + "/" + c.file;
    const RunResult r = run_vyko({"c", "A.TXT", c.param}, in_dir(t.path()));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(matches_with_seconds(
        r.out, banner() + report_line("A.TXT", 4, arc, 4, "0", 0xAE92) + summary_lines(1, arc)));
    EXPECT_TRUE(t.exists(c.file));
  }
}

}  // namespace
}  // namespace vyko::test
