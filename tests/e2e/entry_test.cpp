// The entry point: banner, usage text, the parameter messages and their exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_vyko.h"

namespace vyko::test {
namespace {

// The text is compared byte for byte with the program's output, so odd spellings and the blank
// that ends the quat.vy example line are part of the expectation and must stay.
std::string usage_text() {
  return crlf_lines({
      "Usage:",
      "  VYKO [c]  [d:][path]AnyFile{wildcards ok}  [d:][path]CompressFile[.ext(.vy)]",
      "  VYKO [dr] [d:][path]CompressFile[.ext(.vy)]  [d:][path]",
      "  VYKO [lf] [d:][path]CcompressFile[.ext(.vy)]",
      "",
      "Options: C = Compress file(s)",
      "         D = Decompress file(s) with pause if output file exists",
      "         R = Decompress file(s) with automatic file overwrite",
      "         L = list file(s) in compress file - show date & time",
      "         F = list file(s) in compress file - show original file path",
      "",
      "Examples:",
      " vyko c q.exe quattro.ko ;compress q.exe & add to quattro.ko",
      " vyko c *.pas mypas.ko   ;compress all .pas files & add to mypas.ko",
      " vyko c *.wkq quat       ;compress all .wkq files & add to quat.vy ",
      " vyko l mypas.ko         ;list file(s) in mypas.ko with date and time",
      " vyko f quattro          ;list file(s) in quattro.vy w/original drive/path name",
      " vyko d mypas.ko         ;decompress mypas.ko into current directory",
      " vyko d quat e:\\quattro  ;decompress quat.vy into e:\\quattro directory",
      " vyko r quat             ;decompress quat.vy to current dir with file overwrite",
  });
}

// 66 columns plus CR LF make 68 bytes; with an empty line before and after, two such lines give 2
// + 68 + 68 + 2 = 140 bytes.
TEST(Entry, BannerIsFourLinesOfSixtySixColumns) {
  const std::string b = banner();
  EXPECT_EQ(b.substr(0, 2), "\r\n");
  EXPECT_EQ(b.substr(2, 68),
            "VYKO File Compress/DeCompress Utility     Version  1.0    10-23-88\r\n");
  EXPECT_EQ(b.size(), 2u + 68u + 68u + 2u);
}

// This checks the expected text itself without running the program, so that a slip in typing it
// shows up here; the later tests compare it with real output.
TEST(Entry, UsageTextLayout) {
  // The ';' of every example line stands in column 26.
  const std::string u = usage_text();
  std::size_t start = 0;
  int line = 0;
  while (start < u.size()) {
    const std::size_t end = u.find("\r\n", start);
    const std::string l = u.substr(start, end - start);
    ++line;
    if (line >= 13) {
      EXPECT_EQ(l.find(';'), 25u) << l;
    }
    if (line != 15) {
      EXPECT_TRUE(l.empty() || l.back() != ' ') << l;
    }
    // The text has to end with CR LF: without it end would be npos, npos + 2 wraps round to 1 and
    // the loop would start over without end.
    start = end + 2;
  }
  EXPECT_EQ(line, 20);
}

struct EntryCase {
  std::vector<std::string> args;
  std::string out_after_banner;
  int exit_code;
};

TEST(Entry, UsageAndParameterMessages) {
  const std::string usage = usage_text();
  // The command is a single letter in either case: "C", "R" and "F" get as far as the check of
  // their parameters, while "cc", "-c" and an empty one give the usage text. An empty parameter 2
  // counts as a missing one. D and R say "Parm 2" where L and F say "Parameter 2".
  const EntryCase cases[] = {
      {{}, usage, 1},
      {{"cc", "a", "b"}, usage, 1},
      {{"-c", "a", "b"}, usage, 1},
      {{"/L", "a"}, usage, 1},
      {{"x"}, usage, 1},
      {{"lllllllllllll", "a"}, usage, 1},  // 13 characters, cut at 12: still not one letter
      {{""}, usage, 1},
      {{"c"}, "Parm 2 must be an input file name/wildcard mask\r\n", 1},
      {{"C", ""}, "Parm 2 must be an input file name/wildcard mask\r\n", 1},
      {{"c", "*.*"}, "Parm 3 must be the name of the compressed output file\r\n", 1},
      {{"d"}, "Parm 2 must be a valid compressed file\r\n", 1},
      {{"R"}, "Parm 2 must be a valid compressed file\r\n", 1},
      {{"l"}, "Parameter 2 must be a valid compressed file\r\n", 1},
      {{"F"}, "Parameter 2 must be a valid compressed file\r\n", 1},
  };
  TempDir dir;
  RunOptions opt;
  opt.cwd = dir.path();
  for (const auto& c : cases) {
    std::string shown;
    // Brackets make empty parameters visible in a failure message: {"C", ""} is shown as [C][].
    for (const auto& a : c.args) shown += "[" + a + "]";
    const RunResult r = run_vyko(c.args, opt);
    EXPECT_EQ(r.out, banner() + c.out_after_banner) << shown;
    EXPECT_EQ(r.exit_code, c.exit_code) << shown;
  }
}

// The Unix options: exactly `--help` or `--version` as the only parameter; anything else is
// a DOS command line.
TEST(Entry, HelpAndVersionForAUnixShell) {
  const RunResult help = run_vyko({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.find('\r'), std::string::npos) << "Unix line ends";
  EXPECT_EQ(help.out.find("VYKO File"), std::string::npos) << "no DOS banner";
  // Only landmarks of the help are looked for, so its other wording can change without breaking
  // the test.
  for (const char* part : {"vyko c '*.pas' mypas.ko", "yes | vyko d backup", "VYKO_CODEPAGE",
                           "VYKO_THREADS", "man vyko"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  const RunResult version = run_vyko({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "vyko 1.0\n");
  // Near misses: an extra parameter, a longer word, a short form and upper case. The first element
  // spells out its type because the list's element type cannot be deduced from bare braces.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help", "x"}, {"--helpx"}, {"-h"}, {"--VERSION"}}) {
    const RunResult r = run_vyko(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.out, banner() + usage_text()) << args[0];
  }
  EXPECT_NE(banner().find("vyko --help, man vyko"), std::string::npos) << "the banner says where";
}

// The magic(5) fragment that is installed beside the manual lets file(1) name an archive:
// given with -m, and for good the README's way, appended to the user's ~/.magic (here in a
// home of the test's own), where file(1) reads it besides its own database, so that other
// files keep their names.
TEST(Entry, FileNamesAnArchiveWithTheMagicFragment) {
  if (::access("/usr/bin/file", X_OK) != 0) GTEST_SKIP() << "no file(1) here";
  TempDir t;
  t.write("NOTES.TXT", "notes notes notes notes");
  RunOptions opt;
  opt.cwd = t.path();
  ASSERT_EQ(run_vyko({"c", "NOTES.TXT", "arc"}, opt).exit_code, 0);
  // From here on the same runner starts file(1) instead of vyko, still in the temporary directory.
  opt.binary = "/usr/bin/file";
  const std::string archive =
      "VYKO compressed archive, release level 10, first entry LZW13, first file NOTES.TXT\n";
  const RunResult r = run_vyko(
      {"-b", "-m", source_file("docs/vyko.magic"), t.file("ARC.VY"), t.file("NOTES.TXT")}, opt);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.starts_with(archive)) << r.out;
  // The search starts at 5 to pass the "VYKO" that opens the archive's own line; a second one
  // could only come from NOTES.TXT.
  EXPECT_EQ(r.out.find("VYKO", 5), std::string::npos) << "a text file is no archive: " << r.out;

  std::filesystem::create_directory(t.file("home"));
  t.write("home/.magic",
          "# a line of the user's own\n" + read_file(source_file("docs/vyko.magic")));
  // HOME points into the temporary directory, so the developer's real ~/.magic has no influence on
  // the result.
  opt.env = {{"HOME", t.file("home")}};
  // Without -m the usual database is used too, so NOTES.TXT, written without a newline, gets its
  // normal description.
  const RunResult home = run_vyko({"-b", t.file("ARC.VY"), t.file("NOTES.TXT")}, opt);
  EXPECT_EQ(home.exit_code, 0);
  EXPECT_EQ(home.out, archive + "ASCII text, with no line terminators\n") << home.err;
}

// The manual renders without a warning (man-db and groff, as `man --warnings -l` shows).
TEST(Entry, ManualRendersWithoutWarnings) {
  if (::access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "no man(1) here";
  for (const char* width : {"80", "60"}) {
    SCOPED_TRACE(std::string("width ") + width);
    RunOptions opt;
    opt.binary = "/usr/bin/man";
    // With cat as the pager, man writes straight through and does not wait for a key.
    opt.env = {{"MANWIDTH", width}, {"MANPAGER", "cat"}};
    const RunResult r = run_vyko({"--warnings", "-l", source_file("docs/vyko.1")}, opt);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Warnings go to standard error and need not change the exit code, so it must be empty.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("SEE ALSO"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace vyko::test
