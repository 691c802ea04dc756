// vyko --add: files named on the command line or in a list, from any directories, added with
// every rule of c: the same entries and report lines as c gives each of them, the files
// that cannot be added named on standard error, and an archive r restores exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/file_header.h"
#include "e2e/add_test_util.h"
#include "e2e/fault_expect.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class AddNamed : public ::testing::Test {
 protected:
  // `vyko --add` with `args` in the test's directory, helper threads as `threads` says.
  RunResult add(const std::vector<std::string>& args, const std::string& threads = "0",
                const std::string& stdin_data = "") const {
    RunOptions opt = in_dir(t.path());
    opt.env = {{"VYKO_THREADS", threads}};
    opt.stdin_data = stdin_data;
    std::vector<std::string> words = {"--add"};
    words.insert(words.end(), args.begin(), args.end());
    return run_vyko(words, opt);
  }

  // Files in three directories (one with a blank and a letter beyond ASCII in its name):
  // compressed, stored (no gain), stored as a ZOO archive, empty; time stamps set, one
  // read-only.
  void make_three_folders() {
    for (const char* d : {"a", "b/deep",
                          "\xC3\xBC"
                          "ber daten"})
      fs::create_directories(t.file(d));
    const InputFile files[] = {
        {"a/notes.txt", number_list(30000)},
        {"b/deep/Data.BIN", noise(3000, 3)},
        {"\xC3\xBC"
         "ber daten/old.zoo",
         "Z" + noise(2000, 4)},
        {"a/empty.txt", ""},
    };
    std::time_t stamp = 1700000000;
    for (const InputFile& f : files) {
      t.write(f.name, f.data);
      set_mtime(t.file(f.name), stamp);
      stamp += 86400 + 2;
      named.push_back(f.name);
      contents[f.name] = f.data;
    }
    ASSERT_EQ(::chmod(t.file("a/notes.txt").c_str(), 0444), 0);
  }

  TempDir t;
  std::string dir = real_dir(t);
  std::string arc = dir + "/ARC.VY";
  Names named;                                  // the files made, in order
  std::map<std::string, std::string> contents;  // their bytes
};

// The report lines of a run (those that name an archive).
std::string report_lines(const std::string& out) {
  std::string lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find("\r\n", at);
    const std::string line = out.substr(at, end - at + 2);
    if (line.find(" --> ") != std::string::npos) lines += line;
    at = end + 2;
  }
  return lines;
}

// The entries the add made are those c makes of each file in turn, byte for byte, with the
// same report lines; the archive is made when absent, each entry keeps its file's own
// directory, and r restores every byte, time stamp and the read-only bit.
TEST_F(AddNamed, FilesFromThreeFoldersAreAddedAsCAddsEachOfThem) {
  make_three_folders();
  std::string c_lines;
  for (const std::string& name : named) {
    const RunResult c = run_vyko({"c", name, "arc"}, in_dir(t.path()));
    ASSERT_EQ(c.exit_code, 0) << c.out << c.err;
    c_lines += report_lines(c.out);
  }
  const std::string by_c = t.read("ARC.VY");
  fs::remove(t.file("ARC.VY"));

  for (const char* threads : {"0", "3"}) {
    SCOPED_TRACE(std::string("VYKO_THREADS=") + threads);
    fs::remove(t.file("ARC.VY"));
    const RunResult r = add({"arc", named[0], named[1], named[2], named[3]}, threads);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(matches_with_seconds(r.out, banner() + c_lines + summary_lines(4, arc)));
    EXPECT_TRUE(t.read("ARC.VY") == by_c);
  }

  const std::vector<ReadEntry> entries = read_entries(t.read("ARC.VY"));
  ASSERT_EQ(entries.size(), 4u);
  const Names folders = {dir + "/a/", dir + "/b/deep/",
                         dir +
                             "/\x81"
                             "ber daten/",
                         dir + "/a/"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(field_string(entries[i].header.PATHNAME), folders[i]);
  }
  EXPECT_EQ(entries[1].header.COMPRESSTYPE, UNCOMPRESSED);
  EXPECT_EQ(entries[2].header.COMPRESSTYPE, UNCOMPRESSED);

  // f lists each file with its folder.
  const RunResult f = run_vyko({"f", "arc"}, in_dir(t.path()));
  EXPECT_EQ(f.exit_code, 0);
  const std::pair<const char*, std::string> listed[] = {
      {"   NOTES.TXT", dir + "/a/"},
      {"    DATA.BIN", dir + "/b/deep/"},
      {"     OLD.ZOO", dir + "/\xC3\xBC"
                             "ber daten/"},
      {"   EMPTY.TXT", dir + "/a/"},
  };
  for (const auto& [name, folder] : listed) {
    const std::size_t at = f.out.find("\r\n" + std::string(name) + " ");
    ASSERT_NE(at, std::string::npos) << name << "\n" << f.out;
    const std::size_t end = f.out.find("\r\n", at + 2);
    EXPECT_TRUE(f.out.substr(at, end - at).ends_with("  " + folder)) << f.out.substr(at, end - at);
  }

  // r restores the files as they were.
  fs::create_directory(t.file("out"));
  const RunResult back = run_vyko({"r", "arc", "out"}, in_dir(t.path()));
  EXPECT_EQ(back.exit_code, 0) << back.out;
  const Names dos_names = {"NOTES.TXT", "DATA.BIN", "OLD.ZOO", "EMPTY.TXT"};
  for (std::size_t i = 0; i < named.size(); ++i) {
    const std::string& name = named[i];
    const std::string restored = t.file("out/" + dos_names[i]);
    EXPECT_TRUE(read_file(restored) == contents[name]) << name;
    struct stat in {
    }, out{};
    ASSERT_EQ(::stat(t.file(name).c_str(), &in), 0);
    ASSERT_EQ(::stat(restored.c_str(), &out), 0) << restored;
    EXPECT_EQ(out.st_mtime, in.st_mtime) << name;
    EXPECT_EQ((out.st_mode & 0222) == 0, (in.st_mode & 0222) == 0) << name;
  }
}

// The entries' names and folders, in the order of the archive.
std::vector<std::pair<std::string, std::string>> names_and_folders(const std::string& archive) {
  std::vector<std::pair<std::string, std::string>> got;
  for (const ReadEntry& e : read_entries(archive)) {
    got.emplace_back(field_string(e.header.FILENAME), field_string(e.header.PATHNAME));
  }
  return got;
}

// find's own output through a pipe: NUL-separated names, folders with a blank and a line end
// in their names among them, every file added with its folder, and r gives them back.
TEST_F(AddNamed, FindPrint0ThroughAPipe) {
  const std::map<std::string, std::string> files = {
      {"tree/A.TXT", number_list(2000)},
      {"tree/two words/B.TXT", "bbbb"},
      {"tree/new\nline/C.TXT", noise(500, 9)},
      {"tree/x/y/z/D.TXT", ""},
  };
  for (const auto& [name, data] : files) {
    fs::create_directories(fs::path(t.file(name)).parent_path());
    t.write(name, data);
  }
  RunOptions opt = in_dir(t.path());
  opt.binary = "/bin/sh";
  const RunResult r = run_vyko(
      {"-c", "find tree -type f -print0 | \"$1\" --add arc --from - --null", "sh", vyko_binary()},
      opt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(mask_seconds(r.out).ends_with(
      mask_seconds("\r\n4 File(s) added to: " + arc + " in    0 seconds\r\n\r\n")))
      << r.out;
  EXPECT_EQ(count_of(r.out, " --> " + arc + ","), 4u) << r.out;

  std::set<std::pair<std::string, std::string>> got;
  for (const auto& entry : names_and_folders(t.read("ARC.VY"))) got.insert(entry);
  const std::set<std::pair<std::string, std::string>> expected = {
      {"A.TXT", dir + "/tree/"},
      {"B.TXT", dir + "/tree/two words/"},
      {"C.TXT", dir + "/tree/new\nline/"},
      {"D.TXT", dir + "/tree/x/y/z/"},
  };
  EXPECT_EQ(got, expected);

  fs::create_directory(t.file("out"));
  ASSERT_EQ(run_vyko({"r", "arc", "out"}, in_dir(t.path())).exit_code, 0);
  for (const auto& [name, data] : files) {
    EXPECT_TRUE(t.read("out/" + fs::path(name).filename().string()) == data) << name;
  }
}

// A list file: one name a line, blank lines and a last line without its end naming nothing;
// the files named on the command line come first; --from=LIST is the same as --from LIST.
TEST_F(AddNamed, AListFileAfterTheFilesNamed) {
  fs::create_directories(t.file("p"));
  fs::create_directories(t.file("q"));
  t.write("p/one.txt", "1111");
  t.write("q/two.txt", "2222");
  t.write("three.txt", "3333");
  t.write("list", "q/two.txt\n\n" + dir + "/three.txt");
  for (const char* from : {"--from=list", "--from"}) {
    SCOPED_TRACE(from);
    fs::remove(t.file("ARC.VY"));
    std::vector<std::string> args = {"arc", "p/one.txt", from};
    if (std::string(from) == "--from") args.push_back("list");
    const RunResult r = add(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(matches_with_seconds(
        r.out, banner() + report_line("ONE.TXT", 4, arc, 4, "0", crc16_xmodem("1111")) +
                   report_line("TWO.TXT", 4, arc, 4, "0", crc16_xmodem("2222")) +
                   report_line("THREE.TXT", 4, arc, 4, "0", crc16_xmodem("3333")) +
                   summary_lines(3, arc)));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ONE.TXT", dir + "/p/"}, {"TWO.TXT", dir + "/q/"}, {"THREE.TXT", dir + "/"}};
    EXPECT_EQ(names_and_folders(t.read("ARC.VY")), expected);
  }
  // Newline-separated from standard input too.
  fs::remove(t.file("ARC.VY"));
  const RunResult r = add({"arc", "--from", "-"}, "0", "p/one.txt\nq/two.txt\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"ONE.TXT", "TWO.TXT"}));
}

// What cannot be added is named on standard error with its reason and left out, the rest is
// added, and the run ends with exit code 1; when nothing is left, nothing is made.
TEST_F(AddNamed, FilesThatCannotBeAddedAreNamedAndLeftOut) {
  fs::create_directories(t.file("a"));
  fs::create_directories(t.file("b"));
  fs::create_directories(t.file("sub"));
  t.write("a/read.me", "first");
  t.write("b/READ.ME", "second, same DOS name");
  t.write("b/long name.txt", "no DOS name");
  t.write("b/ok.txt", "abab");
  ASSERT_EQ(::mkfifo(t.file("pipe").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("nowhere", t.file("dangling").c_str()), 0);
  std::string big = t.file("BIG.DAT");
  write_file(big, "");
  ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 31), 0);

  const RunResult r = add({"arc", "a/read.me", "sub", "b/READ.ME", "b/long name.txt", "pipe",
                           "dangling", "missing.txt", "BIG.DAT", "b/ok.txt", "sub/"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "vyko: not added: sub (a directory)\n"
            "vyko: not added: b/READ.ME (same DOS name as a/read.me)\n"
            "vyko: not added: b/long name.txt (not a DOS 8.3 name)\n"
            "vyko: not added: pipe (not a regular file)\n"
            "vyko: not added: dangling (no such file or directory)\n"
            "vyko: not added: missing.txt (no such file or directory)\n"
            "vyko: not added: sub/ (a directory)\n");
  EXPECT_TRUE(matches_with_seconds(
      r.out, banner() + report_line("READ.ME", 5, arc, 5, "0", crc16_xmodem("first")) +
                 "\aBIG.DAT not added: too large for an archive entry (limit 2 GiB)\r\n" +
                 report_line("OK.TXT", 4, arc, 4, "0", crc16_xmodem("abab")) +
                 summary_lines(2, arc)));
  EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"READ.ME", "OK.TXT"}));

  // Nothing that can be added: no archive.
  fs::remove(t.file("ARC.VY"));
  const RunResult none = add({"new", "sub", "missing.txt"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, banner() + "No files found to Compress\r\n");
  EXPECT_FALSE(t.exists("NEW.VY"));

  // A list that cannot be read: nothing is added.
  const RunResult no_list = add({"new", "b/ok.txt", "--from", "nolist"});
  EXPECT_EQ(no_list.exit_code, 1);
  EXPECT_EQ(no_list.out, banner());
  EXPECT_EQ(no_list.err,
            "vyko: --add: the list nolist cannot be read: no such file or directory; nothing was "
            "added\n");
  EXPECT_FALSE(t.exists("NEW.VY"));
}

// The archive among the names (by its own name or a link) is never added to itself, and a
// file named twice (under any spelling that leads to it) is added once; both are said, and
// neither is a failure. An archive that is there is appended to.
TEST_F(AddNamed, TheArchiveAndAFileNamedAgainAreSkipped) {
  t.write("a.txt", "abab");
  t.write("b.txt", "bbbb");
  ASSERT_EQ(run_vyko({"c", "b.txt", "arc"}, in_dir(t.path())).exit_code, 0);
  ASSERT_EQ(::link(t.file("ARC.VY").c_str(), t.file("same.vy").c_str()), 0);
  const RunResult r = add({"arc", "ARC.VY", "a.txt", "same.vy", "./a.txt", "A.TXT", "b.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "vyko: ARC.VY is the archive: it is not added to itself\n"
            "vyko: same.vy is the archive: it is not added to itself\n"
            "vyko: ./a.txt is named again: it is added once\n"
            "vyko: A.TXT is named again: it is added once\n");
  EXPECT_TRUE(matches_with_seconds(
      r.out, banner() + report_line("A.TXT", 4, arc, 4, "0", crc16_xmodem("abab")) +
                 report_line("B.TXT", 4, arc, 4, "0", crc16_xmodem("bbbb")) +
                 summary_lines(2, arc)));
  EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"B.TXT", "A.TXT", "B.TXT"}));
}

// A file that cannot be opened when its turn comes is named and left out, and the run goes
// on; a new archive is made for the first file that is added.
TEST_F(AddNamed, AFileThatCannotBeOpenedIsLeftOut) {
  ASSERT_EQ(::chmod(t.path().c_str(), 0777), 0);
  t.write("SECRET.TXT", "abab");
  t.write("A.TXT", "abababab");
  ASSERT_EQ(::chmod(t.file("SECRET.TXT").c_str(), 0), 0);
  RunOptions opt = in_dir(t.path());
  opt.as_nobody = true;
  const RunResult r = run_vyko({"--add", "arc", "SECRET.TXT", "A.TXT", "SECRET.TXT"}, opt);
  if (r.no_privileges_to_drop) GTEST_SKIP() << "cannot drop privileges to make a file unreadable";
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "vyko: SECRET.TXT is named again: it is added once\n"
            "vyko: not added: SECRET.TXT (permission denied)\n");
  EXPECT_TRUE(matches_with_seconds(
      r.out, banner() + report_line("A.TXT", 8, arc, 8, "0", 0xF0E7) + summary_lines(1, arc)));
  EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"A.TXT"}));
}

// Many small files from several folders: the helper threads compress them ahead, and the
// archive and the report are those of a run without helpers.
TEST_F(AddNamed, HelperThreadsOnAndOffGiveTheSameArchive) {
  std::string list;
  for (int i = 0; i < 60; ++i) {
    std::string name = "d";  // built in steps: GCC 12 warns wrongly of "d" + ... (-Wrestrict)
    name += std::to_string(i % 3);
    name += "/F";
    name += std::to_string(i);
    name += ".TXT";
    fs::create_directories(fs::path(t.file(name)).parent_path());
    t.write(name, i % 7 == 0 ? noise(1000 + 37 * static_cast<std::size_t>(i),
                                     static_cast<std::uint32_t>(i))
                             : number_list(100 * static_cast<std::size_t>(i)));
    list += name + '\0';
  }
  t.write("d1/BIG.TXT", number_list(300000));
  list += std::string("d1/BIG.TXT") + '\0';
  // Helpers leave alone a file changed within the last tick of the file system's clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const RunResult without = add({"arc", "--from", "-", "--null"}, "0", list);
  ASSERT_EQ(without.exit_code, 0) << without.err;
  const std::string archive = t.read("ARC.VY");
  ASSERT_EQ(read_entries(archive).size(), 61u);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    fs::remove(t.file("ARC.VY"));
    const RunResult with = add({"arc", "--from", "-", "--null"}, threads, list);
    EXPECT_EQ(with.exit_code, 0) << with.err;
    EXPECT_EQ(mask_seconds(with.out), mask_seconds(without.out));
    EXPECT_TRUE(t.read("ARC.VY") == archive);
  }
}

// A full disk while a file is stored ends the run with c's words and its reason, and with exit
// code 1, as every failure of a long option does (c ends with 99); the archive keeps its whole
// entries.
TEST_F(AddNamed, AFullDiskEndsTheRunWithExitCodeOne) {
  t.write("A.TXT", "abababab");
  t.write("OLD.ZOO", "Z" + noise(60000, 2));
  RunOptions opt = in_dir(t.path(), 30000);
  opt.env = {{"VYKO_THREADS", "0"}};
  const RunResult r = run_vyko({"--add", "arc", "A.TXT", "OLD.ZOO"}, opt);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.out.ends_with(DISK_FULL_END)) << r.out;
  EXPECT_EQ(r.err, "vyko: " + arc + ": the file-size limit is reached\n");
  EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"A.TXT"}));
}

}  // namespace
}  // namespace vyko::test
