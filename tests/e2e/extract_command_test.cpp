// The D and R commands on archives built byte by byte: restoring stored and compressed
// entries with their time stamps and attributes, the output directory, the header checks,
// the CRC check, the walk's ends and the problem messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/code_stream.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

using ExtractCommand = ExtractFixture;

// Each case unpacks the archive into a directory of its own, because D asks before it overwrites,
// and a file left by an earlier case would add a question to the output.
TEST_F(ExtractCommand, RestoresDataTimeStampAndAttributesIntoTheOutputDirectory) {
  ArchiveEntry a = stored_entry("A.TXT", "hello", dos_stamp(1995, 6, 15, 13, 45, 30));
  a.header.FILEATTR = 0x21;  // read-only
  const ArchiveEntry b =
      literal_lzw_entry("B.DAT", "abcabcabc\r\n", dos_stamp(2004, 2, 29, 8, 0, 0));
  const ArchiveEntry e = stored_entry("EMPTY", "", dos_stamp(1980, 1, 1, 0, 0, 0));
  tmp.write("ARC.VY", archive_bytes({a, b, e}));

  // The strings differ because the program adds a missing slash, shows the parameter as typed and
  // finds the directory whatever its case: OUT4 is shown as OUT4/, but the files land in out4/.
  struct Case {
    std::string param3;  // as typed
    std::string dir;     // where the files land, relative to the root
    std::string shown;   // as the lines show it
  };
  const Case cases[] = {{"", "", ""},
                        {"out", "out/", "out/"},
                        {"out2/", "out2/", "out2/"},
                        {root + "/out3", "out3/", root + "/out3/"},
                        {"OUT4", "out4/", "OUT4/"}};
  for (const Case& c : cases) {
    // The directory has to exist before the run, since D refuses an output path that does not. The
    // first case restores into the root, where the program runs.
    if (!c.dir.empty()) ::mkdir((root + "/" + c.dir).c_str(), 0755);
    std::vector<std::string> args = {"d", "arc"};
    if (!c.param3.empty()) args.push_back(c.param3);
    const RunResult r = run(args);
    EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, false) +
                                       stored_line("A.TXT", c.shown) +
                                       entry_line("UnLZW13ing: ", "B.DAT", c.shown) +
                                       stored_line("EMPTY", c.shown) + extract_summary(3, infile))
        << c.param3;
    EXPECT_EQ(r.exit_code, 0) << c.param3;

    const std::string at = root + "/" + c.dir;
    EXPECT_EQ(read_file(at + "A.TXT"), "hello") << c.param3;
    EXPECT_EQ(read_file(at + "B.DAT"), "abcabcabc\r\n") << c.param3;
    EXPECT_EQ(read_file(at + "EMPTY"), "") << c.param3;
    const Restored sa = stat_of(at + "A.TXT"), sb = stat_of(at + "B.DAT");
    EXPECT_EQ(sa.mtime, utc(1995, 6, 15, 13, 45, 30));
    EXPECT_TRUE(sa.read_only);
    EXPECT_EQ(sb.mtime, utc(2004, 2, 29, 8, 0, 0));
    EXPECT_FALSE(sb.read_only);
    EXPECT_EQ(stat_of(at + "EMPTY").mtime, utc(1980, 1, 1, 0, 0, 0));
  }
}

TEST_F(ExtractCommand, StoredCopyInBlocksAndItsEnds) {
  std::string big(100000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  ArchiveEntry cut = stored_entry("CUT.TXT", "hello", 0);
  cut.header.ORIGFILESIZE = cut.header.COMPFILESIZE = 10;  // the archive ends inside its data
  ArchiveEntry negative = stored_entry("NEG.TXT", "", 0);
  negative.header.ORIGFILESIZE = -5;
  tmp.write("ARC.VY", archive_bytes({stored_entry("BIG.DAT", big, 0), negative, cut}));
  const RunResult r = run({"r", "arc"});
  // A negative size and a copy the archive cuts are not the data the header states: the
  // DOS program's CRC error, the file kept with the time stamp 0, what is wrong on stderr.
  const std::string crc_error =
      "UnStoring :      %s -->   \aCRC ERROR\a - File left in place "
      "but is corrupted\r\n    N seconds\r\n";
  EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, true) + stored_line("BIG.DAT") +
                                     std::regex_replace(crc_error, std::regex("%s"), "NEG.TXT") +
                                     std::regex_replace(crc_error, std::regex("%s"), "CUT.TXT") +
                                     extract_summary(3, infile));
  EXPECT_EQ(r.err,
            "vyko: NEG.TXT: a negative size -5; kept with the time stamp 0\n"
            "vyko: CUT.TXT: the archive ends inside its data: 5 of its 10 bytes are there; kept "
            "with the time stamp 0\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(tmp.read("BIG.DAT"), big);
  EXPECT_EQ(tmp.read("NEG.TXT"), "");
  EXPECT_EQ(tmp.read("CUT.TXT"), "hello");
  EXPECT_EQ(stat_of(tmp.file("CUT.TXT")).mtime, utc(1980, 1, 1, 0, 0, 0));
}

TEST_F(ExtractCommand, FullDiskWhileCopyingEndsWith99) {
  tmp.write("ARC.VY", archive_bytes({stored_entry("BIG.DAT", std::string(100000, 'b'), 0)}));
  ::mkdir((root + "/out").c_str(), 0755);
  RunOptions limited = options();
  limited.fsize_limit = 50000;
  const RunResult r = run_vyko({"d", "arc", "out"}, limited);
  EXPECT_EQ(r.out, banner() + extract_heading(infile, false) +
                       "UnStoring :      BIG.DAT --> out/  " +
                       "\r\n\aDISK FULL???\a\r\n\aDISK FULL???\a\r\n\r\n");
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.err, "vyko: out/BIG.DAT: the file-size limit is reached\n");
  EXPECT_FALSE(tmp.exists("out/BIG.DAT"));  // no cut-short file under the entry's name
}

// An unknown header type or compression type is skipped without a question, while an unknown
// release level is left to the user. NEXT.TXT stands behind a skipped entry to show that the walk
// steps over the data it did not restore.
TEST_F(ExtractCommand, HeaderChecksSkipOrAsk) {
  ArchiveEntry type2 = stored_entry("T2.TXT", "two", 0);
  type2.header.HEADERTYPE = 2;
  ArchiveEntry level11 = stored_entry("L11.TXT", "eleven", 0);
  level11.header.RELEASELEVEL = 11;
  ArchiveEntry type7 = stored_entry("T7.TXT", "seven", 0);
  type7.header.COMPRESSTYPE = 7;
  // The dot ends the hex escape; a letter from A to F in its place would be read as one more digit
  // of it.
  ArchiveEntry ctl = stored_entry("X\x1b.TXT", "control", 0);
  ctl.header.RELEASELEVEL = 200;
  tmp.write("ARC.VY",
            archive_bytes({type2, stored_entry("NEXT.TXT", "next", 0), level11, type7, ctl}));
  const std::string type2_text =
      "\r\n\aUnidentified Header Type.  File was compressed with a  newer version. "
      "Skipping\r\n\r\n";
  const std::string type7_text =
      "\aFile: T7.TXT Compressed with Type: 7. Unrecognized. Skipping \r\n";
  const std::string ask11 = "\aFile: L11.TXT Compressed with version: 11. Decompress it? ";
  const std::string ask200 = "\aFile: X?.TXT Compressed with version: 200. Decompress it? ";

  // Yes to the release question; the name with a control byte is then refused.
  RunResult r = run({"r", "arc"}, "yy");
  // Only L11.TXT and X?.TXT ask, so two keys are enough. The name is checked after the release
  // question, and a refused entry is not counted: NEXT.TXT and L11.TXT make 2.
  EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, true) + type2_text +
                                     stored_line("NEXT.TXT") + ask11 + "\r\n" +
                                     stored_line("L11.TXT") + type7_text + ask200 + "\r\n" +
                                     "\aFile: \"X?.TXT\" is not a plain file name. Skipped\r\n" +
                                     extract_summary(2, infile));
  EXPECT_EQ(tmp.read("L11.TXT"), "eleven");
  EXPECT_FALSE(tmp.exists("T2.TXT"));
  EXPECT_FALSE(tmp.exists("T7.TXT"));
  ::unlink(tmp.file("L11.TXT").c_str());

  // Any key but Y is no; the end of the input is no as well.
  r = run({"r", "arc"}, "n");
  // The one key answers for L11.TXT, and the input is at its end by the last question. NEXT.TXT is
  // there from the first run, hence its prefix, and it alone is counted.
  EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, true) + type2_text +
                                     "OverWriting & " + stored_line("NEXT.TXT") + ask11 +
                                     "Ignored \r\n" + type7_text + ask200 + "Ignored \r\n" +
                                     extract_summary(1, infile));
  EXPECT_FALSE(tmp.exists("L11.TXT"));
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(ExtractCommand, CrcErrorKeepsTheFileWithTimeStampZeroAndGoesOn) {
  ArchiveEntry damaged = literal_lzw_entry("BAD.DAT", "abcdef", dos_stamp(1999, 9, 9, 9, 9, 8));
  damaged.data = pack_codes({256, 'a', 'b', 'X', 'd', 'e', 'f', 257});
  // An impossible code: the engine stops early and the CRC tells.
  ArchiveEntry stopped = literal_lzw_entry("STOP.DAT", "abcdef", dos_stamp(1999, 9, 9, 9, 9, 8));
  stopped.data = pack_codes({256, 'a', 'b', 300, 'd', 257});
  stopped.header.COMPFILESIZE = static_cast<std::int32_t>(stopped.data.size());
  const ArchiveEntry good = literal_lzw_entry("GOOD.DAT", "fine", dos_stamp(2001, 1, 2, 3, 4, 6));
  // The archive ends inside the last entry's stream: decoding ends with the data.
  ArchiveEntry cut = literal_lzw_entry("CUT.DAT", std::string(100, 'c'), 0);
  cut.data.resize(40);
  tmp.write("ARC.VY", archive_bytes({damaged, stopped, good, cut}));

  const RunResult r = run({"d", "arc"});
  const std::string crc_line = "\aCRC ERROR\a - File left in place but is corrupted\r\n";
  EXPECT_EQ(mask_seconds(r.out),
            banner() + extract_heading(infile, false) + "UnLZW13ing:      BAD.DAT -->   " +
                crc_line + "    N seconds\r\n" + "UnLZW13ing:     STOP.DAT -->   " + crc_line +
                "    N seconds\r\n" + entry_line("UnLZW13ing: ", "GOOD.DAT", "") +
                "UnLZW13ing:      CUT.DAT -->   " + crc_line + "    N seconds\r\n" +
                extract_summary(4, infile));
  // The files are kept and counted, but the run did not restore them whole.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "vyko: BAD.DAT: CRC error (080B, the header says 3AFD); kept with the time "
            "stamp 0\n"
            "vyko: STOP.DAT: size error (2 bytes, the header says 6); kept with the time "
            "stamp 0\n"
            "vyko: CUT.DAT: the archive ends inside its data: 40 of its " +
                std::to_string(cut.header.COMPFILESIZE) +
                " bytes are there; kept with the time stamp 0\n");
  EXPECT_EQ(tmp.read("BAD.DAT"), "abXdef");
  EXPECT_EQ(stat_of(tmp.file("BAD.DAT")).mtime, utc(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(stat_of(tmp.file("STOP.DAT")).mtime, utc(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(tmp.read("STOP.DAT"), "ab");
  EXPECT_EQ(tmp.read("GOOD.DAT"), "fine");
  EXPECT_EQ(stat_of(tmp.file("GOOD.DAT")).mtime, utc(2001, 1, 2, 3, 4, 6));
  EXPECT_LT(tmp.read("CUT.DAT").size(), 100u);

  // One CRC error alone is enough for exit code 1, after the whole run. Damaged data never
  // replaces a file: the BAD.DAT there stays as it was.
  tmp.write("BAD.DAT", "an older BAD.DAT");
  tmp.write("ONE.VY", archive_bytes({damaged, good}));
  const RunResult one = run({"r", "one"});
  EXPECT_NE(one.out.find("OverWriting & UnLZW13ing:      BAD.DAT -->   " + crc_line),
            std::string::npos);
  EXPECT_NE(one.out.find(" File(s) DeCompressed from: "), std::string::npos);
  EXPECT_EQ(one.err,
            "vyko: BAD.DAT: CRC error (080B, the header says 3AFD); the damaged entry was not "
            "written over the file there\n");
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_EQ(tmp.read("BAD.DAT"), "an older BAD.DAT");
}

// A stored entry whose data the archive cuts off: the file is restored from what there is
// and counted as the DOS program did, with the CRC error of a file that is not what its
// header states, standard error says how much was missing and the run ends with exit code
// 1; the entries before it are whole.
TEST_F(ExtractCommand, StoredEntryCutOffByTheEndOfTheArchiveIsReported) {
  const std::string content = number_list(30000);
  const std::string archive =
      archive_bytes({stored_entry("A.TXT", "whole", 0), stored_entry("BIG.TXT", content, 0)});
  const std::size_t kept = 10000;
  tmp.write("ARC.VY", archive.substr(0, 2 * 122 + 5 + kept));
  const RunResult r = run({"r", "arc"});
  EXPECT_EQ(mask_seconds(r.out),
            banner() + extract_heading(infile, true) + entry_line("UnStoring : ", "A.TXT", "") +
                "UnStoring :      BIG.TXT -->   \aCRC ERROR\a - File left in place but is "
                "corrupted\r\n    N seconds\r\n" +
                extract_summary(2, infile));
  EXPECT_EQ(r.err, "vyko: BIG.TXT: the archive ends inside its data: " + std::to_string(kept) +
                       " of its " + std::to_string(content.size()) +
                       " bytes are there; kept with the time stamp 0\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(tmp.read("A.TXT"), "whole");
  EXPECT_EQ(tmp.read("BIG.TXT"), content.substr(0, kept));
}

TEST_F(ExtractCommand, StepsTheFixedHeaderSizeAndStopsAtDamage) {
  // HEADERSIZE 200 is not consulted: the next header follows 122 + COMPFILESIZE bytes on.
  ArchiveEntry first = stored_entry("FIRST.TXT", "abc", 0);
  first.header.HEADERSIZE = 200;
  const ArchiveEntry second = stored_entry("SECOND.TXT", "de", 0);
  std::string arc = archive_bytes({first, second});
  tmp.write("ARC.VY", arc);
  RunResult r = run({"d", "arc"});
  EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, false) +
                                     stored_line("FIRST.TXT") + stored_line("SECOND.TXT") +
                                     extract_summary(2, infile));
  EXPECT_EQ(tmp.read("SECOND.TXT"), "de");

  struct Case {
    const char* what;
    std::string archive;
    std::string after_heading;
    int exit_code;
  };
  const std::string no_sig = with_broken_signature(arc, 122 + 3);  // the second header
  const std::string backwards = archive_bytes({stepping_back(stored_entry("BACK.TXT", "", 0))});
  const Case cases[] = {
      {"second header without signature", no_sig, stored_line("FIRST.TXT") + CORRUPTED_ARCHIVE, 1},
      {"a step back", backwards,
       "UnStoring :     BACK.TXT -->   \aCRC ERROR\a - File left in place but is corrupted\r\n"
       "    N seconds\r\n" +
           CORRUPTED_ARCHIVE,
       1},
      {"cut-off last header", arc + header_bytes(second.header).substr(0, 100),
       stored_line("FIRST.TXT") + stored_line("SECOND.TXT") + extract_summary(2, infile), 0},
      {"signature only", "VYvy", "No files were DeCompressed\r\n", 0},
  };
  for (const Case& c : cases) {
    tmp.write("ARC.VY", c.archive);
    r = run({"r", "arc"});
    std::string expected = mask_seconds(c.after_heading);
    // R overwrites what earlier runs left.
    expected = std::regex_replace(expected, std::regex("UnStoring :  +(FIRST|SECOND)"),
                                  "OverWriting & $&");
    EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, true) + expected) << c.what;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
  }
}

// These runs fail before the heading, so the message follows the banner at once. The directory
// cases name the invalid BAD.VY and still get the directory message, which fixes the order: the
// output path is checked before the archive's signature.
TEST_F(ExtractCommand, ProblemsBeforeTheWalk) {
  tmp.write("BAD.VY", "VYVY....");
  // An empty file fails at the read itself and gets the I/O error report, not the message for an
  // invalid file.
  tmp.write("EMPTY.VY", "");
  tmp.write("afile", "x");
  struct Case {
    std::vector<std::string> args;
    std::string after_banner;
    int exit_code;
  };
  const std::string bad_dir =
      "\r\n \aParameter 3 (Output Directory) must be blank or be a valid "
      "Path\r\n\r\n";
  const Case cases[] = {
      {{"d", "nope"}, "\r\n \aRequested file: " + root + "/NOPE.VY not found\r\n\r\n", 1},
      {{"d", "bad"}, "\r\n\aFile: " + root + "/BAD.VY is not a valid compress file\r\n\r\n", 1},
      {{"r", "empty"},
       "\r\n\aIOResult: 100 DOS Error:   0 while reading/writing File: " + root +
           "/EMPTY.VY\r\nPress any key to continue....\a\r\n\r\n",
       1},
      {{"d", "bad", "nodir"}, bad_dir, 1},
      {{"d", "bad", "afile"}, bad_dir, 1},
      {{"d", "bad", "E:"}, bad_dir, 1},
      {{"d", "bad", "E:\\OUT"}, bad_dir, 1},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.out, banner() + c.after_banner) << c.args.back();
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back();
  }
}

// An existing read-only output file cannot be created over (the DOS I/O error report, exit
// code 1); standard error says why first, standard output stays the DOS program's.
TEST_F(ExtractCommand, ReadOnlyOutputFileIsNamedAsTheReason) {
  tmp.write("ARC.VY", archive_bytes({stored_entry("A.TXT", "new", 0)}));
  ASSERT_EQ(::mkdir((root + "/out").c_str(), 0755), 0);
  tmp.write("out/A.TXT", "old");
  ASSERT_EQ(::chmod((root + "/out/A.TXT").c_str(), 0444), 0);
  const RunResult r = run({"r", "arc", "out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, banner() + extract_heading(infile, true) +
                       "\r\n\aIOResult:   5 DOS Error:   0 while reading/writing File: out/A.TXT"
                       "\r\nPress any key to continue....\a\r\n\r\n");
  EXPECT_EQ(r.err, "vyko: out/A.TXT: it is read-only\n");
  EXPECT_EQ(tmp.read("out/A.TXT"), "old");
}

}  // namespace
}  // namespace vyko::test
