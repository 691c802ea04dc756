// The L and F commands on archives built byte by byte: the heading, the entry line column
// by column, the totals, the pause, the walk's ends and the problem messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

// The trailing space belongs to the expected output. Every comparison that uses this rule is byte
// for byte, so an editor that strips it breaks the tests.
const std::string kRule = "              ------  ------  ---- -- ";

// Any option other than 'L' gets the path title, and callers pass the capital letter even where
// the command itself was typed in lower case. The name must be given as the program prints it, in
// capitals with its extension.
std::string heading(const std::string& name, char option) {
  return crlf_lines({"", "Compressed File: " + name, "",
                     "               ORIG    CMP    HDR  CMP  CMP  PRG       ",
                     std::string("   FILE NAME   SIZE    SIZE   LEN  PCT  TYP  VER  CRC  ") +
                         (option == 'L' ? "  DATE      TIME" : "ORIGINAL PATH"),
                     std::string(73, '-')});
}

// Runs in the test's directory, so the archive is found by its bare name and no temporary path
// gets into the expected text.
RunResult list(const TempDir& dir, const std::string& option, const std::string& name) {
  RunOptions o;
  o.cwd = dir.path();
  return run_vyko({option, name}, o);
}

TEST(ListCommand, HalfSizeEntryShows49AndItsDateOrPath) {
  // 1000 bytes to 505: the entry's 99 - 50.5 rounds away from zero, the total's
  // 99 - 50500 div 1000 is exact.
  TempDir dir;
  // The CRC column must show the header's own 0x0A5C. The 505 filler bytes are there only so that
  // the data is as long as COMPFILESIZE states and no cut is reported.
  ArchiveEntry e{entry_header("BIG.DAT", COMPRESSED, 1000, 505, 0x0A5C,
                              dos_stamp(1995, 6, 15, 13, 45, 30), "/HOME/DATA/"),
                 std::string(505, 'z')};
  dir.write("ONE.VY", archive_bytes({e}));
  // Both forms share the totals, since L and F differ only in the last column of the title and of
  // the entry line.
  const std::string totals = crlf_lines({kRule, "                1000     505   122 49%"});

  // The bare lower-case name must come out as ONE.VY in the heading; the F run below takes the
  // other spelling, a capital option and the full name.
  RunResult r = list(dir, "l", "one");
  EXPECT_EQ(r.out, banner() + heading("ONE.VY", 'L') +
                       crlf_lines({"     BIG.DAT    1000     505   122 49% LZW13 10  0A5C  "
                                   "06-15-95  13:45:30"}) +
                       totals);
  EXPECT_EQ(r.exit_code, 0);

  r = list(dir, "F", "ONE.VY");
  EXPECT_EQ(r.out, banner() + heading("ONE.VY", 'F') +
                       crlf_lines({"     BIG.DAT    1000     505   122 49% LZW13 10  0A5C  "
                                   "/HOME/DATA/"}) +
                       totals);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ListCommand, OddEntriesKeepTheirColumns) {
  // A DOS stamp keeps the year as seven bits counted from 1980, so 2107 is the last one, and
  // seconds in steps of two, so 58 is the highest. The list shows the year as 07.
  const std::uint32_t t = dos_stamp(2107, 12, 31, 23, 59, 58);
  // The odd entries: a ratio just under the sizes' equality (-1), growth (-51), an unknown
  // type (later columns 6 to the left), no original size (0%), numbers wider than their
  // columns, a name without extension cut at 8, control bytes shown as '?', the last date
  // DOS has.
  std::vector<ArchiveEntry> odd = {
      {entry_header("NEAR.BIN", COMPRESSED, 1000, 995, 0x1234, t), ""},
      {entry_header("GROW.TXT", COMPRESSED, 100, 150, 0xFFFF, t), ""},
      {entry_header("ODD.X", 7, 200, 100, 0x0001, t), ""},
      {entry_header("EMPTY", COMPRESSED, 0, 10, 0, t), ""},
      {entry_header("A\x1b"
                    "B.T\aT",
                    UNCOMPRESSED, 50, 50, 0xABCD, t),
       ""},
      // The last entry: its data is missing; the walk ends at the next read anyway, and the
      // cut is reported after its line.
      {entry_header("ABCDEFGHIJKL", UNCOMPRESSED, 12345678, 12345678, 0xBEEF, t, "/\x1b[2J/"), ""},
  };
  // Gives each entry but the last as many bytes as its header states, so that the next header
  // stands where the walk steps to. The last must stay empty: it is the one whose cut-off data is
  // reported.
  for (std::size_t i = 0; i + 1 < odd.size(); ++i) {
    odd[i].data.assign(static_cast<std::size_t>(odd[i].header.COMPFILESIZE), '.');
  }
  // Three digits in the version column push the CRC and the date of GROW.TXT one place to the
  // right.
  odd[1].header.RELEASELEVEL = 123;
  // Each case is one whole run. In ODD the total sizes are 12347028 and 12346983, eight digits
  // each, so they fill their columns and stand without a space between. Their ratio is 99 -
  // 1234698300 div 12347028 = 99 - 99 = 0%, and the overhead is 6 * 122 = 732.
  struct Case {
    const char* name;  // of the archive, without .VY
    std::vector<ArchiveEntry> entries;
    std::vector<std::string> lines;  // after the heading
    const char* err;
    int exit_code;
  } const cases[] = {
      // Every entry stored: the totals' ratio is 0%, not -1%.
      {"S",
       {stored_entry("A.TXT", "hello", 0), stored_entry("B", "", dos_stamp(2000, 1, 1, 0, 0, 0))},
       {"       A.TXT       5       5   122  0% NONE  10  C362  00-00-80  00:00:00",
        "       B           0       0   122  0% NONE  10  0000  01-01-00  00:00:00", kRule,
        "                   5       5   244  0%"},
       "",
       0},
      {"ODD",
       odd,
       {
           "    NEAR.BIN    1000     995   122 -1% LZW13 10  1234  12-31-07  23:59:58",
           "    GROW.TXT     100     150   122 -51% LZW13 123  FFFF  12-31-07  23:59:58",
           "     ODD.X       200     100   122 49% 10  0001  12-31-07  23:59:58",
           "   EMPTY           0      10   122  0% LZW13 10  0000  12-31-07  23:59:58",
           "     A?B.T?T      50      50   122  0% NONE  10  ABCD  12-31-07  23:59:58",
           "ABCDEFGH     12345678 12345678   122  0% NONE  10  BEEF  12-31-07  23:59:58",
           kRule,
           "            1234702812346983   732  0%",
       },
       "vyko: ABCDEFGHIJKL: the archive ends inside its data: 0 of its 12345678 bytes are "
       "there\n",
       1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    dir.write(name + ".VY", archive_bytes(c.entries));
    std::string lower = name;
    // Holds only for the letters A to Z, so a case name may have no digit or other character in
    // it.
    for (char& ch : lower) ch = static_cast<char>(ch - 'A' + 'a');
    const RunResult r = list(dir, "l", lower);
    EXPECT_EQ(r.out, banner() + heading(name + ".VY", 'L') + crlf_lines(c.lines));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }

  // The F form shows the stored path with its control bytes as '?'.
  const RunResult f = list(dir, "f", "odd");
  // Uses the ODD.VY that the loop above left in the directory. Only the escape byte turns into
  // '?'; the printable "[2J" after it stays.
  EXPECT_NE(f.out.find("ABCDEFGH     12345678 12345678   122  0% NONE  10  BEEF  /?[2J/\r\n"),
            std::string::npos)
      << f.out;
}

// Eighteen entries are just enough to bring the pause, which comes after the last of them although
// only the rule and the totals follow.
TEST(ListCommand, PausesAfterEighteenLinesAndGoesOnAtEndOfInput) {
  TempDir dir;
  std::vector<ArchiveEntry> entries;
  std::string lines;
  for (int i = 1; i <= 18; ++i) {
    char name[16], line[128];
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    // Seconds go up by two because a DOS stamp cannot hold odd ones. They run from 2 to 36 here;
    // more than 29 entries would pass 59.
    entries.push_back(stored_entry(name, "x", dos_stamp(1999, 12, 31, 23, 58, 2 * i)));
    std::snprintf(line, sizeof line,
                  "     F%02d.TXT       1       1   122  0%% NONE  10  %04X  12-31-99  23:58:%02d",
                  i, crc16_xmodem("x"), 2 * i);
    lines += crlf_lines({line});
  }
  dir.write("P.VY", archive_bytes(entries));
  const RunResult r = list(dir, "l", "p");  // standard input is closed: the wait ends as Esc
  // The prompt is ten characters long and eleven backspaces follow it, with no line end, so the
  // rule continues on the same output line. The overhead is 18 * 122 = 2196.
  EXPECT_EQ(r.out, banner() + heading("P.VY", 'L') + lines + "Pausing..." + std::string(11, '\b') +
                       crlf_lines({kRule, "                  18      18  2196  0%"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(r.timed_out);
}

TEST(ListCommand, StatedHeaderSizeIsTheStep) {
  // HEADERSIZE 200: the next header stands 200 + COMPFILESIZE bytes on, and the
  // overhead total sums the stated sizes.
  TempDir dir;
  ArchiveEntry first = stored_entry("FIRST.TXT", "abc", 0);
  first.header.HEADERSIZE = 200;
  // 122 header bytes and 78 of filler make the stated 200. The filler goes in after stored_entry
  // made the header, so the listed CRC is still that of "abc".
  first.data = std::string(78, '#') + first.data;  // the rest of the stated header
  // The data now holds 81 bytes, but only the last 3 count as stored data: the step is 200 + 3 =
  // 203. Counting the filler here as well would send the walk past the second header.
  first.header.COMPFILESIZE = 3;
  dir.write("H.VY", archive_bytes({first, stored_entry("NEXT.TXT", "de", 0)}));
  const RunResult r = list(dir, "l", "h");
  // The overhead total is 200 + 122 = 322, not twice 122.
  EXPECT_EQ(r.out, banner() + heading("H.VY", 'L') +
                       crlf_lines({"   FIRST.TXT       3       3   200  0% NONE  10  9DD6  "
                                   "00-00-80  00:00:00",
                                   "    NEXT.TXT       2       2   122  0% NONE  10  "
                                   "FBED  00-00-80  00:00:00",
                                   kRule, "                   5       5   322  0%"}));
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ListCommand, EndsOfTheWalk) {
  TempDir dir;
  // A.TXT takes 122 + 5 bytes, so the second header starts at offset 127. The cases below cut or
  // damage the archive by these numbers.
  const std::string two =
      archive_bytes({stored_entry("A.TXT", "hello", 0), stored_entry("B.TXT", "", 0)});
  const std::string line_a =
      "       A.TXT       5       5   122  0% NONE  10  C362  00-00-80  00:00:00";
  const std::string line_b =
      "       B.TXT       0       0   122  0% NONE  10  0000  00-00-80  00:00:00";
  const std::string& corrupted = CORRUPTED_ARCHIVE;

  struct Case {
    const char* what;
    std::string archive;
    // All that follows the heading. Where the walk meets damage, the corrupted text stands in
    // place of the rule and the totals.
    std::string after_heading;
    int exit_code;
    std::string err = "";  // where the archive is damaged, in the words of every command
  };
  const std::string no_sig = with_broken_signature(two, 122 + 5);  // the second header
  // A stored size of -122 cancels the 122 header bytes, so the step is 0 and the walk would read
  // the same header forever. The line is still printed first, with the ratio 99 + 12200 / 5 =
  // 2539%.
  const ArchiveEntry backwards = stepping_back(stored_entry("A.TXT", "hello", 0));
  ArchiveEntry short_header = stored_entry("A.TXT", "hello", 0);
  short_header.header.HEADERSIZE = 0;  // would step into its own header
  // A rest too short for a header, even by one byte of 122, is a normal end with exit code 0. Data
  // cut short still gets the totals, with the stated 5 bytes and not the 3 present, but exit code
  // 1. A full header without signature, or a step that leads nowhere, ends the list without
  // totals.
  const Case cases[] = {
      {"signature only", "VYvy", crlf_lines({kRule, "                   0       0     0  0%"}), 0},
      {"cut-off last header",
       two + header_bytes(entry_header("C.TXT", 0, 1, 1, 0, 0)).substr(0, 121),
       crlf_lines({line_a, line_b, kRule, "                   5       5   244  0%"}), 0},
      {"data cut short", two.substr(0, 122 + 3),
       crlf_lines({line_a, kRule, "                   5       5   122  0%"}), 1,
       "vyko: A.TXT: the archive ends inside its data: 3 of its 5 bytes are there\n"},
      {"second header without signature", no_sig, crlf_lines({line_a}) + corrupted, 1,
       "vyko: W.VY: damaged: no signature at offset 127\n"},
      {"negative size", archive_bytes({backwards}),
       crlf_lines({"       A.TXT       5    -122   122 2539% NONE  10  C362  00-00-80  00:00:00"}) +
           corrupted,
       1, "vyko: W.VY: damaged: entry sizes that lead nowhere at offset 0\n"},
      {"header size 0", archive_bytes({short_header}),
       crlf_lines({"       A.TXT       5       5     0  0% NONE  10  C362  00-00-80  00:00:00"}) +
           corrupted,
       1, "vyko: W.VY: damaged: entry sizes that lead nowhere at offset 0\n"},
  };
  for (const Case& c : cases) {
    dir.write("W.VY", c.archive);
    const RunResult r = list(dir, "l", "w");
    EXPECT_EQ(r.out, banner() + heading("W.VY", 'L') + c.after_heading) << c.what;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST(ListCommand, ArchiveNotFoundNotValidOrTooShort) {
  TempDir dir;
  // Differs from the signature only in the case of its last letter, and is longer than four bytes,
  // so it must fail as not valid and not as too short.
  dir.write("BAD.VY", "VYvY and more");
  // Lower case on disk: the file must be found all the same and shown as QUATTRO.VY.
  dir.write("quattro.vy", "VYvy");
  const std::string io_report_end = "\r\nPress any key to continue....\a\r\n\r\n";
  struct Case {
    std::string contents;  // of T.VY; "-" for none
    std::string name;
    std::string after_banner;
    int exit_code;
  };
  // Files of 0, 1 and 3 bytes are too short for the four-byte signature and give the I/O report,
  // while the signature alone is an empty archive with zero totals.
  const Case cases[] = {
      {"-", "nope", crlf_lines({"", " \aRequested file: NOPE.VY not found", ""}), 1},
      {"-", "bad", crlf_lines({"", "\aFile: BAD.VY is not a valid compress file", ""}), 1},
      {"-", "quattro",
       heading("QUATTRO.VY", 'L') + crlf_lines({kRule, "                   0       0     0  0%"}),
       0},
      {"", "t",
       "\r\n\aIOResult: 100 DOS Error:   0 while reading/writing File: T.VY" + io_report_end, 1},
      {"V", "t",
       "\r\n\aIOResult: 100 DOS Error:   0 while reading/writing File: T.VY" + io_report_end, 1},
      {"VYv", "t.vy",
       "\r\n\aIOResult: 100 DOS Error:   0 while reading/writing File: T.VY" + io_report_end, 1},
  };
  for (const Case& c : cases) {
    // An empty string is a case of its own, a T.VY of no bytes, so "no file" needs the separate
    // mark "-".
    if (c.contents != "-") dir.write("T.VY", c.contents);
    const RunResult r = list(dir, "l", c.name);
    // Several cases share the name "t", so the message gives the contents too.
    EXPECT_EQ(r.out, banner() + c.after_banner) << c.name << " [" << c.contents << "]";
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << " [" << c.contents << "]";
  }
}

}  // namespace
}  // namespace vyko::test
