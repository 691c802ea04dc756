// vyko --test: every entry of every archive decoded and checked against its header, one
// line per entry and one per archive, nothing written, exit 1 for anything not sound.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "e2e/tools_expect.h"

namespace vyko::test {
namespace {

using ToolTest = ToolFixture;

// A stored entry, a compressed one and an empty one each take their own way through the check. The
// second archive comes from the program's own add command, so hand-built bytes and real output are
// both read back.
TEST_F(ToolTest, SoundArchivesOfStoredAndCompressedEntries) {
  tmp.write("A.VY", archive_bytes({stored_entry("ONE.TXT", "one", 0),
                                   literal_lzw_entry("TWO.DAT", "two two two", 0),
                                   stored_entry("EMPTY", "", 0)}));
  // A real archive, of what the add command compresses.
  ::mkdir(at("src").c_str(), 0755);
  tmp.write("src/BIG.TXT", text_of(4000, "a line"));
  tmp.write("src/SMALL.TXT", "small");
  // Stops the test here on failure, since the lines expected below for b.VY need this archive.
  ASSERT_EQ(run_vyko({"c", "src/*.*", "b.vy"}, options()).exit_code, 0);
  ::chmod(at("A.VY").c_str(), 0444);  // read-only media
  // Taken after the last setup step, so that any difference found at the end can only come from
  // the --test run.
  const std::set<std::string> before = tree_of(root);

  // The second name has no extension: .VY is added to it, and the report shows the name so made.
  const RunResult r = run({"--test", "A.VY", "b"});
  EXPECT_EQ(r.out,
            "A.VY: ONE.TXT: ok\n"
            "A.VY: TWO.DAT: ok\n"
            "A.VY: EMPTY: ok\n"
            "A.VY: 3 entries, 3 sound, 0 damaged\n"
            "b.VY: BIG.TXT: ok\n"
            "b.VY: SMALL.TXT: ok\n"
            "b.VY: 2 entries, 2 sound, 0 damaged\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(tree_of(root), before);
}

TEST_F(ToolTest, EachKindOfDamageIsNamedAndTheOtherEntriesStillChecked) {
  ArchiveEntry unknown = stored_entry("ODD.BIN", "odd", 0);
  // Changed after the entry was built: its data and CRC still agree, so the type alone makes it
  // damaged. The header type of the next entry is changed in the same way.
  unknown.header.COMPRESSTYPE = 7;
  ArchiveEntry newer = stored_entry("NEWER.TXT", "x", 0);
  newer.header.HEADERTYPE = 2;
  ArchiveEntry past = stored_entry("CUT.TXT", "cut", 0);
  // Only 3 data bytes follow this header, so 50 - 3 = 47 are missing. The entry must stand last in
  // the archive: the bytes of an entry after it would be taken for its data.
  past.header.ORIGFILESIZE = past.header.COMPFILESIZE = 50;  // the archive ends inside it
  const ArchiveEntry lzw = literal_lzw_entry("BAD.DAT", "bad data", 0);
  // Kept apart from the full list because the length of these five entries, written out, is the
  // offset of the sixth, which the summary line must name.
  const std::vector<ArchiveEntry> before_past = {
      stored_entry("GOOD.TXT", "good", 0), with_wrong_crc(lzw),
      with_wrong_crc(stored_entry("BADS.TXT", "stored", 0)), unknown, newer};
  std::vector<ArchiveEntry> all = before_past;
  all.push_back(past);
  tmp.write("D.VY", archive_bytes(all));
  // with_wrong_crc works on a copy, so lzw still holds the true CRC. The header in the archive
  // states that value plus one, cut to 16 bits: FFFF would become 0000.
  const std::string crc = crc_digits(lzw.header.FILECRC);
  const RunResult r = run({"--test", "D.VY"});
  // The entry cut short still counts among the 6, as damaged, and the break in the chain is told
  // in the summary as well as on the entry's own line.
  EXPECT_EQ(r.out,
            "D.VY: GOOD.TXT: ok\n"
            "D.VY: BAD.DAT: CRC error (" +
                crc + ", the header says " +
                crc_digits(static_cast<std::uint16_t>(lzw.header.FILECRC + 1)) + ")\n" +
                "D.VY: BADS.TXT: CRC error (" + crc_digits(crc16_xmodem("stored")) +
                ", the header says " +
                crc_digits(static_cast<std::uint16_t>(crc16_xmodem("stored") + 1)) +
                ")\n"
                "D.VY: ODD.BIN: unknown compression type 7\n"
                "D.VY: NEWER.TXT: unknown header type 2\n"
                "D.VY: CUT.TXT: the archive ends inside its data: 3 of its 50 bytes are there\n"
                "D.VY: 6 entries, 1 sound, 5 damaged; the chain breaks: the data of the "
                "entry at offset " +
                std::to_string(archive_bytes(before_past).size()) +
                " runs past the end of the archive (47 bytes missing)\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(ToolTest, WhereTheChainBreaks) {
  // A header of 122 bytes and 3 of data: `one` is 125 bytes long, the offset at which a second
  // entry begins in the cases below.
  const std::string one = archive_bytes({stored_entry("ONE.TXT", "one", 0)});
  const std::string two = archive_bytes({stored_entry("TWO.TXT", "two", 0)});
  struct Case {
    std::string bytes;
    std::string summary;  // the archive's line after "X.VY: "
  };
  // What stands at the break is not counted as an entry, so the first two cases report one sound
  // entry. In the third, a size of -122 leads from offset 0 to 0 + 122 - 122 = 0, and a walk that
  // followed it would never end. The last has the signature, which makes it an archive, but only 4
  // of the 122 header bytes.
  const std::vector<Case> cases = {
      {with_broken_signature(one + two, one.size()),
       "1 entry, 1 sound, 0 damaged; the chain breaks: no signature at offset 125"},
      {one + two.substr(0, 60),
       "1 entry, 1 sound, 0 damaged; the chain breaks: header cut off at offset 125 (60 bytes "
       "left)"},
      {archive_bytes({stepping_back(stored_entry("BACK.TXT", "", 0))}),
       "1 entry, 0 sound, 1 damaged; the chain breaks: entry sizes that lead nowhere at offset "
       "0"},
      {"VYvy",
       "0 entries, 0 sound, 0 damaged; the chain breaks: header cut off at offset 0 (4 "
       "bytes left)"},
  };
  for (const Case& c : cases) {
    tmp.write("X.VY", c.bytes);
    const RunResult r = run({"--test", "X.VY"});
    // The summary comes last, so the last "X.VY: " in the output begins it. The search starts
    // before the final newline, and the entry lines ahead of it are left out of the comparison.
    const std::string last = r.out.substr(r.out.rfind("X.VY: ", r.out.size() - 2));
    EXPECT_EQ(last, "X.VY: " + c.summary + "\n") << r.out;
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST_F(ToolTest, MissingAndForeignArchivesAmongSoundOnes) {
  tmp.write("OK.VY", archive_bytes({stored_entry("ONE.TXT", "one", 0)}));
  tmp.write("NOTES.TXT", "not an archive at all");
  tmp.write("TINY.VY", "VY");
  // The sound archive comes last to show that the three failures before it do not stop the run,
  // and that its success does not clear the exit code. TINY.VY holds 2 bytes, too few for the
  // signature, so it is reported as foreign and not as a cut-off header. NOWHERE is reported as
  // typed, without .VY.
  const RunResult r = run({"--test", "NOWHERE", "NOTES.TXT", "TINY.VY", "OK"});
  EXPECT_EQ(r.out,
            "NOWHERE: not found\n"
            "NOTES.TXT: not an archive (it does not begin with the signature VYvy)\n"
            "TINY.VY: not an archive (it does not begin with the signature VYvy)\n"
            "OK.VY: ONE.TXT: ok\n"
            "OK.VY: 1 entry, 1 sound, 0 damaged\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(ToolTest, QuietGivesTheDamagedEntriesAndOneLinePerArchive) {
  tmp.write("A.VY", archive_bytes({stored_entry("ONE.TXT", "one", 0),
                                   literal_lzw_entry("TWO.DAT", "two two two", 0)}));
  const ArchiveEntry bad = with_wrong_crc(stored_entry("BAD.TXT", "bad", 0));
  const std::string d = archive_bytes({stored_entry("GOOD.TXT", "good", 0), bad});
  // Only 50 of the third entry's 122 header bytes are written, so the chain breaks at d.size(),
  // which is 122 + 4 + 122 + 3 = 251, and GOOD2.TXT is not counted.
  tmp.write("D.VY", d + archive_bytes({stored_entry("GOOD2.TXT", "good", 0)}).substr(0, 50));
  tmp.write("NOTES.TXT", "not an archive at all");
  // bad already carries the altered CRC, so its header field is the stated value, and the true one
  // is computed afresh from the data.
  const std::string crc_error = "CRC error (" + crc_digits(crc16_xmodem("bad")) +
                                ", the header says " + crc_digits(bad.header.FILECRC) + ")";

  // --quiet stands before the archive here and after all the names in the next run: its place
  // among the arguments makes no difference.
  const RunResult sound = run({"--test", "--quiet", "A.VY"});
  EXPECT_EQ(sound.out, "A.VY: 2 entries, 2 sound, 0 damaged\n");
  EXPECT_EQ(sound.exit_code, 0);

  const RunResult all = run({"--test", "A.VY", "D", "NOWHERE.VY", "NOTES.TXT", "--quiet"});
  EXPECT_EQ(all.out,
            "A.VY: 2 entries, 2 sound, 0 damaged\n"
            "D.VY: BAD.TXT: " +
                crc_error +
                "\n"
                "D.VY: 2 entries, 1 sound, 1 damaged; the chain breaks: header cut off at offset " +
                std::to_string(d.size()) +
                " (50 bytes left)\n"
                "NOWHERE.VY: not found\n"
                "NOTES.TXT: not an archive (it does not begin with the signature VYvy)\n");
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.exit_code, 1);
  // Without --quiet the same lines, with those of the sound entries among them.
  const RunResult loud = run({"--test", "A.VY", "D", "NOWHERE.VY", "NOTES.TXT"});
  std::string without_ok;
  // Goes through the output line by line. `end` lies just past the newline, so each piece keeps it
  // and the suffix test can include it.
  for (std::size_t at = 0; at < loud.out.size();) {
    const std::size_t end = loud.out.find('\n', at) + 1;
    const std::string line = loud.out.substr(at, end - at);
    if (!line.ends_with(": ok\n")) without_ok += line;
    at = end;
  }
  EXPECT_EQ(without_ok, all.out);
  // Makes sure the plain run did print lines for sound entries; otherwise the comparison above
  // would hold even if --quiet changed nothing.
  EXPECT_NE(loud.out, all.out);
}

TEST_F(ToolTest, TheArchiveIsOpenedByExactlyTheNameGiven) {
  // A backslash is a character of a Unix name and "X:" no drive; old/disk.VY is another file.
  tmp.write("old\\disk.VY", archive_bytes({stored_entry("BACK.TXT", "b", 0)}));
  ::mkdir(at("old").c_str(), 0755);
  tmp.write("old/disk.VY", archive_bytes({stored_entry("SLASH.TXT", "s", 0)}));
  tmp.write("X:disk.VY", archive_bytes({stored_entry("COLON.TXT", "c", 0)}));
  tmp.write("BACKUP.VY", archive_bytes({stored_entry("UPPER.TXT", "u", 0)}));
  struct Case {
    std::string given;
    std::string out;
  };
  // Each archive holds an entry of a different name, so the first line of output tells which file
  // was opened. A backslash in a name is printed doubled: the file has one, the report shows two.
  const std::vector<Case> cases = {
      {"old\\disk.VY", "old\\\\disk.VY: BACK.TXT: ok\n"},
      {"old\\disk", "old\\\\disk.VY: BACK.TXT: ok\n"},  // .VY added
      {"old/disk.VY", "old/disk.VY: SLASH.TXT: ok\n"},
      {"X:disk.VY", "X:disk.VY: COLON.TXT: ok\n"},
      {"backup", "backup.VY: UPPER.TXT: ok\n"},  // the name made with .VY: in any case
      {"Backup.VY", "Backup.VY: not found\n"},   // the name given: as it is
  };
  for (const Case& c : cases) {
    const RunResult r = run({"--test", c.given});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.out) << c.given;
  }
  // The DOS commands keep their DOS reading of names.
  const RunResult dos = run({"l", "old\\disk.VY"});
  EXPECT_NE(dos.out.find("SLASH.TXT"), std::string::npos) << dos.out;
}

// An entry whose stored size runs on past its stream's end (another entry's header and data
// added to it) is not whole as stored: its bytes are, but the walk steps over what its
// stored size hides. A name that is not one plain file name is restored by no command.
TEST_F(ToolTest, AStoredSizeBeyondItsStreamAndAnUnsafeName) {
  const std::string sound = added({{"A.TXT", text_of(300, "alpha")},
                                   {"B.TXT", text_of(400, "bravo")},
                                   {"C.TXT", text_of(500, "charlie")}});
  const std::vector<ReadEntry> entries = entries_of(sound);
  ASSERT_EQ(entries.size(), 3u);
  const std::size_t a_stream = entries[0].data.size();
  // Worked out from the untouched archive: A's own data, then B's header of 122 bytes and B's
  // data.
  const std::size_t a_stored = a_stream + kHeaderBytes + entries[1].data.size();
  // Only the size in A's header changes and no byte moves, so the walk goes from A straight to C.
  // B is neither listed nor counted, which leaves 2 entries.
  tmp.write("HID.VY", with_next_entry_hidden(sound, 0));
  RunResult r = run({"--test", "HID.VY"});
  EXPECT_EQ(r.out, "HID.VY: A.TXT: its stream ends after " + std::to_string(a_stream) + " of its " +
                       std::to_string(a_stored) +
                       " stored bytes (the rest may hold other entries: vyko --salvage "
                       "searches it)\n"
                       "HID.VY: C.TXT: ok\n"
                       "HID.VY: 2 entries, 1 sound, 1 damaged\n");
  EXPECT_EQ(r.exit_code, 1);

  // The data and CRC of this entry are right; its name alone makes it count as damaged and turns
  // the exit code to 1.
  tmp.write("NAMES.VY", archive_bytes({stored_entry("../X.TXT", "evil", 0),
                                       stored_entry("OK.TXT", "fine", 0)}));
  r = run({"--test", "NAMES.VY"});
  EXPECT_EQ(r.out,
            "NAMES.VY: ../X.TXT: not a plain file name, so no command restores it\n"
            "NAMES.VY: OK.TXT: ok\n"
            "NAMES.VY: 2 entries, 1 sound, 1 damaged\n");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace vyko::test
