// vyko --extract: the entries chosen by names or DOS masks restored into --to DIR with the
// restore's safety rules, or written to standard output; existing files kept unless
// --overwrite; names that match nothing and CRC errors named on standard error, exit 1.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "e2e/add_test_util.h"
#include "e2e/tools_expect.h"

namespace vyko::test {
namespace {

// Runs the program as a child process on small archives built in a scratch directory, then
// compares its standard output, standard error, exit code and the files left on disk. SetUp lays
// down one archive of four entries and an empty output directory, and tests with other needs write
// further archives beside it. Standard output lists the restored paths, or carries the raw bytes
// under --stdout, while complaints go to standard error. Since files already present change the
// outcome, a test that runs the program more than once must clear the output directory, use
// another one, or count on what is left there.
class ToolExtract : public ToolFixture {
 protected:
  // The four entries differ in what the tests need: a read-only attribute, two real time stamps,
  // stamp 0, a compressed entry, and a name without an extension. Their order matters too, because
  // expected outputs follow the order in the archive.
  void SetUp() override {
    ArchiveEntry a = stored_entry("A.TXT", "text a", dos_stamp(1995, 6, 15, 13, 45, 30));
    // 0x21 is the DOS read-only bit 0x01 together with the archive bit 0x20.
    a.header.FILEATTR = 0x21;  // read-only
    tmp.write("ARC.VY",
              archive_bytes(
                  {a, literal_lzw_entry("B.TXT", "text b text b", dos_stamp(2004, 2, 29, 8, 0, 0)),
                   stored_entry("C.DAT", "data c", 0), stored_entry("README", "read me", 0)}));
    ::chmod(at("ARC.VY").c_str(), 0444);
    ::mkdir(at("out").c_str(), 0755);
  }
};

TEST_F(ToolExtract, NamesAndMasksInAnyCaseChooseTheEntries) {
  struct Case {
    std::vector<std::string> selectors;
    std::set<std::string> restored;
  };
  // An empty selector list means the whole archive. README has no extension, yet *.* takes it,
  // while *.txt and a bare * split the names by extension.
  const std::vector<Case> cases = {
      {{}, {"A.TXT", "B.TXT", "C.DAT", "README"}},
      {{"*.*"}, {"A.TXT", "B.TXT", "C.DAT", "README"}},
      {{"*.txt"}, {"A.TXT", "B.TXT"}},
      {{"b.txt", "readme"}, {"B.TXT", "README"}},
      {{"*"}, {"README"}},  // as c takes it: names without an extension
      {{"?.DaT", "A.*"}, {"A.TXT", "C.DAT"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--extract", "arc"};
    args.insert(args.end(), c.selectors.begin(), c.selectors.end());
    args.insert(args.end(), {"--to", "out"});
    const RunResult r = run(args);
    std::string lines;
    // Walks the names in archive order, not selector order, because the report does the same: the
    // selectors ?.DaT and A.* must give out/A.TXT first and out/C.DAT second.
    for (const char* name : {"A.TXT", "B.TXT", "C.DAT", "README"}) {
      if (c.restored.count(name)) lines += "out/" + std::string(name) + "\n";
    }
    EXPECT_EQ(r.out, lines) << args.size();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    std::set<std::string> made;
    for (const std::string& n : tree_of(at("out"))) made.insert(n);
    EXPECT_EQ(made, c.restored);
    // The next case needs an empty directory: a file left here would be reported as existing and
    // kept, and the exit code would become 1. A.TXT comes out read-only, but unlink needs write
    // permission on the directory, not on the file.
    for (const std::string& n : made) ::unlink(at("out/" + n).c_str());
  }
}

TEST_F(ToolExtract, RestoresDataTimeStampsAndAttributesLikeR) {
  // Also covers the --to=DIR spelling and options placed ahead of the archive name.
  const RunResult ok = run({"--extract", "--to=out", "ARC.VY"});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(read_file(at("out/A.TXT")), "text a");
  EXPECT_EQ(read_file(at("out/B.TXT")), "text b text b");
  const Restored a = stat_of(at("out/A.TXT")), b = stat_of(at("out/B.TXT"));
  EXPECT_TRUE(a.read_only);
  // DOS time stamps count in steps of two seconds, so the even 30 comes back exactly; an odd
  // second could not.
  EXPECT_EQ(a.mtime, utc(1995, 6, 15, 13, 45, 30));
  EXPECT_FALSE(b.read_only);
  EXPECT_EQ(b.mtime, utc(2004, 2, 29, 8, 0, 0));
}

TEST_F(ToolExtract, StdoutCarriesTheBytesInArchiveOrderAndNothingElse) {
  const std::set<std::string> before = tree_of(root);
  // The selectors are given in reverse and --stdout stands between them. The output still runs
  // A.TXT, B.TXT, README with no separator or path lines, so "text a" is followed directly by
  // "text b text b".
  const RunResult r = run({"--extract", "arc", "readme", "--stdout", "b.txt", "a.txt"});
  EXPECT_EQ(r.out, "text atext b text bread me");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  // The whole scratch tree is compared, so a temporary file left behind anywhere in it would fail
  // the test.
  EXPECT_EQ(tree_of(root), before);
}

TEST_F(ToolExtract, ExistingFilesAreKeptUnlessOverwrite) {
  tmp.write("out/C.DAT", "mine");
  tmp.write("elsewhere", "target of a link");
  // The name is taken by a symbolic link to a file outside the output directory. Writing through
  // it would change that file, which the check of "elsewhere" below would show.
  ASSERT_EQ(::symlink(at("elsewhere").c_str(), at("out/README").c_str()), 0);
  const RunResult kept = run({"--extract", "arc", "c.dat", "readme", "--to", "out"});
  EXPECT_EQ(kept.out, "");
  EXPECT_EQ(kept.err,
            "vyko: out/C.DAT exists, kept (--overwrite replaces it)\n"
            "vyko: out/README exists, kept (--overwrite replaces it)\n");
  // Keeping a file counts as failure in the exit code, since an entry that was asked for was not
  // restored.
  EXPECT_EQ(kept.exit_code, 1);
  EXPECT_EQ(read_file(at("out/C.DAT")), "mine");

  const RunResult over = run({"--extract", "arc", "c.dat", "readme", "--to", "out", "--overwrite"});
  EXPECT_EQ(over.out, "out/C.DAT\nout/README\n");
  EXPECT_EQ(over.exit_code, 0) << over.err;
  EXPECT_EQ(read_file(at("out/C.DAT")), "data c");
  EXPECT_TRUE(stat_of(at("out/README")).regular);  // the link replaced, never followed
  EXPECT_EQ(read_file(at("elsewhere")), "target of a link");

  // A read-only file stays, --overwrite or not (the DOS view: no owner write permission).
  ::chmod(at("out/C.DAT").c_str(), 0444);
  // A different content, "newer", is needed here: restoring "data c" again would look the same as
  // leaving the file alone.
  tmp.write("D2.VY", archive_bytes({stored_entry("C.DAT", "newer", 0)}));
  const RunResult ro = run({"--extract", "D2.VY", "--to", "out", "--overwrite"});
  EXPECT_EQ(ro.err, "vyko: out/C.DAT: not restored: it is read-only\n");
  EXPECT_EQ(ro.exit_code, 1);
  EXPECT_EQ(read_file(at("out/C.DAT")), "data c");
}

TEST_F(ToolExtract, StarDotStarChoosesEveryStoredNameWhateverItsBytes) {
  // The name with a NUL needs the explicit length 9, or the string would end after "NUL". The
  // position in this list matters as well, since each entry's data is "entry " plus its index.
  const std::vector<std::string> names = {
      "NEW\nLINE.TXT", "\x1b[31mX.TXT", "QUOTE\".TXT", std::string("NUL\0X.TXT", 9),
      "BLANKS.TXT  ",  "TAB\tX.TXT",    "PLAIN.TXT"};
  std::vector<ArchiveEntry> entries;
  std::string all;
  for (std::size_t i = 0; i < names.size(); ++i) {
    entries.push_back(stored_entry(names[i], "entry " + std::to_string(i) + ";", 0));
    all += "entry " + std::to_string(i) + ";";
  }
  tmp.write("ODD.VY", archive_bytes(entries));
  // Every entry is chosen: its bytes come out, and with files each is restored or named.
  for (const std::vector<std::string>& mask :
       {std::vector<std::string>{"*.*"}, std::vector<std::string>{"*.*", "*"}}) {
    std::vector<std::string> args = {"--extract", "ODD.VY"};
    args.insert(args.end(), mask.begin(), mask.end());
    args.push_back("--stdout");
    const RunResult r = run(args);
    EXPECT_EQ(r.out, all);
    // Each of these names has a dot, so the bare * matches none of them and is reported, although
    // *.* has already chosen them all. The output must be complete in both rounds.
    EXPECT_EQ(r.err, mask.size() == 1 ? "" : "vyko: *: no entry of ODD.VY matches\n");
  }
  ::mkdir(at("out2").c_str(), 0755);
  // The two runs write to separate directories so that the second does not meet the first one's
  // files. Equal error texts then show that *.* chooses just what giving no selector does.
  const RunResult none = run({"--extract", "ODD.VY", "--to", "out"});
  const RunResult star = run({"--extract", "ODD.VY", "*.*", "--to", "out2"});
  EXPECT_EQ(star.err, none.err);
  // Of the seven names, the four with a control byte (newline, escape, NUL, tab) are refused. A
  // quote and trailing blanks are allowed, and the blanks stay in the name on disk.
  EXPECT_EQ(star.out, "out2/QUOTE\".TXT\nout2/BLANKS.TXT  \nout2/PLAIN.TXT\n");
  EXPECT_EQ(tree_of(at("out2")).size(), 3u);
  // The newline is shown as a backslash and an n, so an odd name cannot split the message over two
  // lines.
  EXPECT_NE(star.err.find("\"NEW\\nLINE.TXT\" is not a plain file name"), std::string::npos)
      << star.err;
  // Masks that leave an entry out do so by the rule: the trailing blanks are the padding.
  const RunResult txt = run({"--extract", "ODD.VY", "blanks.txt", "q*.*", "--stdout"});
  // blanks.txt finds index 4 despite its two stored trailing blanks, and q*.* finds index 2, the
  // name with the quote. Archive order puts 2 before 4.
  EXPECT_EQ(txt.out, "entry 2;entry 4;");
  EXPECT_EQ(txt.exit_code, 0) << txt.err;
}

TEST_F(ToolExtract, NamesThatMatchNothingAreNamedAndTheRestIsRestored) {
  const RunResult r = run({"--extract", "arc", "nothing.txt", "a.txt", "*.ZIP", "--to", "out"});
  EXPECT_EQ(r.out, "out/A.TXT\n");
  // Complaints follow the order of the selectors and repeat them as typed. The archive is shown as
  // the typed "arc" with the extension added, though the file found is ARC.VY.
  EXPECT_EQ(r.err,
            "vyko: nothing.txt: no entry of arc.VY matches\n"
            "vyko: *.ZIP: no entry of arc.VY matches\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(ToolExtract, CrcErrorsKeepGoingAndTheDamagedFileIsKeptWithTimeStampZero) {
  const ArchiveEntry bad =
      with_wrong_crc(literal_lzw_entry("BAD.DAT", "bad", dos_stamp(1990, 1, 1, 0, 0, 0)));
  tmp.write("D.VY", archive_bytes({bad, stored_entry("GOOD.TXT", "good", 0)}));
  const RunResult r = run({"--extract", "D.VY", "--to", "out"});
  EXPECT_EQ(r.out, "out/BAD.DAT\nout/GOOD.TXT\n");
  // The header holds the true CRC plus one. The cast keeps the sum to 16 bits, so a CRC of FFFF
  // would wrap to 0 instead of becoming 10000.
  EXPECT_EQ(r.err, "vyko: out/BAD.DAT: CRC error (" + crc_hex(crc16_xmodem("bad")) +
                       ", the header says " +
                       crc_hex(static_cast<std::uint16_t>(crc16_xmodem("bad") + 1)) +
                       "); kept with the time stamp 0\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(at("out/BAD.DAT")), "bad");
  // Stamp 0 reads back as the first day of 1980. The entry's own stamp is in 1990, so a match
  // shows that it was dropped.
  EXPECT_EQ(stat_of(at("out/BAD.DAT")).mtime, utc(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(read_file(at("out/GOOD.TXT")), "good");
}

TEST_F(ToolExtract, AFileThatCannotBeFinishedIsRemovedWithTheReason) {
  // Over the file-size limit, stored and compressed: nothing is left under the entry's name
  // for a later run to take as restored.
  const std::string big(200, 'b');
  tmp.write("BIG.VY",
            archive_bytes({stored_entry("S.DAT", big, 0), literal_lzw_entry("L.DAT", big, 0)}));
  RunOptions o = options();
  // Half of the 200 bytes each entry expands to, so both writes fail partway and not at the start.
  o.fsize_limit = 100;
  const RunResult r = run_vyko({"--extract", "BIG.VY", "--to", "out"}, o);
  for (const char* name : {"out/S.DAT", "out/L.DAT"}) {
    EXPECT_NE(r.err.find(std::string("vyko: ") + name +
                         ": not restored: the file-size limit is reached\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(tree_of(at("out")), std::set<std::string>{});
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(ToolExtract, ABreakWhileRestoringLeavesNoUnfinishedFile) {
  // 48 MiB makes the write last long enough for the signal to arrive in the middle of it.
  const std::string big = noise(std::size_t{48} << 20);
  tmp.write("BIG.VY", archive_bytes({stored_entry("BIG.BIN", big, 0)}));
  VykoProcess p({"--extract", "BIG.VY", "--to", "out"}, options());
  // The file is written where no one takes it for BIG.BIN until it is complete.
  while (!p.writes_unnamed_in(at("out"), ".BIG.BIN") && p.running()) {
  }
  p.signal(SIGTERM);
  const RunResult r = p.finish();
  // A break that comes only once the file is finished leaves it whole.
  if (r.term_signal == SIGTERM && !tmp.exists("out/BIG.BIN")) {
    EXPECT_EQ(tree_of(at("out")), std::set<std::string>{});
  } else {
    EXPECT_EQ(read_file(at("out/BIG.BIN")), big);
  }
}

TEST_F(ToolExtract, ABrokenChainRestoresWhatComesBeforeAndSaysWhere) {
  const std::string one = archive_bytes({stored_entry("ONE.TXT", "one", 0)});
  const std::string two = archive_bytes({stored_entry("TWO.TXT", "two", 0)});
  ArchiveEntry cut = stored_entry("CUT.TXT", "cut", 0);
  // The header claims 9 bytes while only the 3 of "cut" follow, which gives the 6 missing bytes
  // reported below.
  cut.header.ORIGFILESIZE = cut.header.COMPFILESIZE = 9;  // the archive ends inside it
  // Archives joined end to end read as one chain. Each of these is 125 bytes long, so the damaged
  // signature of the third lies at 125 + 125 = 250, the offset in the message.
  tmp.write("B.VY", with_broken_signature(one + two + one, one.size() + two.size()));
  tmp.write("C.VY", one + archive_bytes({cut}));
  const RunResult broken = run({"--extract", "B.VY", "--to", "out"});
  EXPECT_EQ(broken.out, "out/ONE.TXT\nout/TWO.TXT\n");
  EXPECT_EQ(broken.err, "vyko: B.VY: damaged: no signature at offset 250\n");
  EXPECT_EQ(broken.exit_code, 1);
  const RunResult past = run({"--extract", "C.VY", "cut.txt", "--stdout"});
  EXPECT_EQ(past.out, "cut");  // what there is of it
  // Two separate complaints: one for the entry whose data is short, one for the archive's chain.
  // Offset 125 is the length of the intact archive in front.
  EXPECT_EQ(past.err,
            "vyko: CUT.TXT: the archive ends inside its data: 3 of its 9 bytes are there\n"
            "vyko: C.VY: damaged: the data of the entry at offset 125 runs past the end of the "
            "archive (6 bytes missing)\n");
  EXPECT_EQ(past.exit_code, 1);
}

TEST_F(ToolExtract, UnsafeNamesAreNeverWrittenOutsideTo) {
  tmp.write("U.VY",
            archive_bytes({stored_entry("..\\X.BAT", "evil", 0),
                           stored_entry("../Y.BAT", "evil", 0), stored_entry("C:Z.BAT", "evil", 0),
                           stored_entry("..", "evil", 0), stored_entry("OK.TXT", "fine", 0)}));
  // Taken over the whole scratch directory and not just "out", because "../Y.BAT" under out would
  // land one level up.
  const std::set<std::string> before = tree_of(root);
  const RunResult r = run({"--extract", "U.VY", "--to", "out"});
  EXPECT_EQ(r.out, "out/OK.TXT\n");
  // Backslash and colon are ordinary filename characters on POSIX systems, but these names are
  // refused all the same because DOS reads them as a path and a drive.
  EXPECT_EQ(r.err,
            "vyko: \"..\\\\X.BAT\" is not a plain file name, not restored\n"  // escaped
            "vyko: \"../Y.BAT\" is not a plain file name, not restored\n"
            "vyko: \"C:Z.BAT\" is not a plain file name, not restored\n"
            "vyko: \"..\" is not a plain file name, not restored\n");
  EXPECT_EQ(r.exit_code, 1);
  std::set<std::string> after = before;
  after.insert("out/OK.TXT");
  EXPECT_EQ(tree_of(root), after);
}

TEST_F(ToolExtract, AnArchiveIsNeverRestoredOverItself) {
  tmp.write("SELF.VY", archive_bytes({stored_entry("SELF.VY", "would destroy it", 0)}));
  const std::string bytes = read_file(at("SELF.VY"));
  // Without --to the entry goes to the current directory, where its name is that of the open
  // archive. --overwrite is given so that the refusal cannot come from the rule that keeps
  // existing files.
  const RunResult r = run({"--extract", "SELF.VY", "--overwrite"});
  EXPECT_EQ(r.err, "vyko: SELF.VY: SELF.VY is the archive being read, not restored\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(at("SELF.VY")), bytes);
}

TEST_F(ToolExtract, AnArchiveThatIsNotThereMakesNoDirectory) {
  const RunResult none = run({"--extract", "nowhere", "--to", "new"});
  EXPECT_EQ(none.err, "vyko: nowhere: not found\n");
  EXPECT_EQ(none.exit_code, 1);
  // The archive has to be found before the output directory is made, or a mistyped name would
  // leave an empty directory behind.
  EXPECT_FALSE(tmp.exists("new"));
}

// --to DIR that is not there is made with its parents, for --extract and --salvage alike;
// one that cannot be made or used says why.
TEST_F(ToolExtract, ToMakesTheDirectoryWithItsParents) {
  tmp.write("afile", "a file in the way");
  struct Case {
    std::vector<std::string> args;
    std::string to, err;
  };
  const std::vector<Case> cases = {
      {{"--extract", "arc", "b.txt"}, "new/sub/dir", ""},
      {{"--salvage", "arc"}, "saved/here", ""},
      {{"--extract", "arc", "b.txt"}, "out", ""},  // there already
      {{"--extract", "arc"}, "afile", "vyko: afile: no output directory: not a directory\n"},
      {{"--salvage", "arc"},
       "afile/sub",
       "vyko: afile/sub: no output directory: not a directory\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--to", c.to});
    const RunResult r = run(args);
    EXPECT_EQ(r.err, c.err) << c.to;
    // B.TXT is looked for in each successful case, since both --extract with b.txt and --salvage
    // of the whole archive must produce it.
    if (c.err.empty()) {
      EXPECT_EQ(read_file(at(c.to + "/B.TXT")), "text b text b") << c.to;
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(read_file(at("afile")), "a file in the way");
    }
  }
  // A directory this user may not make anything in (root may make one anywhere).
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  ::mkdir(at("locked").c_str(), 0755);
  // The unprivileged user can enter the 0755 directories and read the archive but not create
  // anything in "locked". Switching users needs root, so without it the rest of the test is
  // skipped.
  RunOptions nobody = options();
  nobody.as_nobody = true;
  const RunResult denied = run_vyko({"--extract", "arc", "--to", "locked/new"}, nobody);
  if (denied.no_privileges_to_drop) GTEST_SKIP() << "not root: cannot run as nobody";
  EXPECT_EQ(denied.err, "vyko: locked/new: no output directory: permission denied\n");
  EXPECT_EQ(denied.exit_code, 1);
  EXPECT_FALSE(tmp.exists("locked/new"));
}

}  // namespace
}  // namespace vyko::test

namespace vyko::test {
namespace {

using ToolExtractNames = ToolFixture;

// A name typed in UTF-8 and in lower case finds the entry stored in the code page's bytes.
TEST_F(ToolExtractNames, NamesTypedInUtf8MatchByTheCodePage) {
  // Byte 9A is a capital U-umlaut in the common Western DOS code pages and a capital Cyrillic hard
  // sign in 866.
  tmp.write("CP.VY", archive_bytes({stored_entry("M\x9A"
                                                 "LLER.TXT",
                                                 "umlaut", 0),
                                    stored_entry("OTHER.TXT", "other", 0)}));
  const RunResult r = run({"--extract", "CP.VY", "m\u00fcller.txt", "--stdout"});
  EXPECT_EQ(r.out, "umlaut");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The same stored byte is now read under code page 866, so the lower-case hard sign matches it,
  // here as part of a mask. Matching therefore needs both the conversion from UTF-8 and case
  // folding beyond ASCII.
  const RunResult cyr = run({"--extract", "CP.VY", "m\u044aller.*", "--stdout"}, "866");
  EXPECT_EQ(cyr.out, "umlaut");
  EXPECT_EQ(cyr.exit_code, 0) << cyr.err;
}

}  // namespace
}  // namespace vyko::test
