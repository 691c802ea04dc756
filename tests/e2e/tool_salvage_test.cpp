// vyko --salvage: every entry that its size and CRC prove whole delivered from a damaged
// archive, found by its signature wherever it stands; every stretch that belongs to no
// recovered entry reported; nothing overwritten, nothing written outside --to.
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "e2e/tools_expect.h"

namespace vyko::test {
namespace {

class ToolSalvage : public ToolFixture {
 protected:
  void SetUp() override { ::mkdir(at("out").c_str(), 0755); }

  // Salvages `bytes` (written read-only as ARC.VY) into out/ and checks the archive stays.
  RunResult salvage(const std::string& bytes) {
    tmp.write("ARC.VY", bytes);
    ::chmod(at("ARC.VY").c_str(), 0444);
    const RunResult r = run({"--salvage", "ARC.VY", "--to", "out"});
    EXPECT_EQ(read_file(at("ARC.VY")), bytes);
    return r;
  }
  std::set<std::string> delivered() const { return tree_of(at("out")); }
  void fs_clear() {
    for (const std::string& n : delivered()) ::unlink(at("out/" + n).c_str());
  }
};

const ArchiveEntry kA = stored_entry("A.TXT", "alpha", dos_stamp(1991, 3, 4, 5, 6, 8));
const ArchiveEntry kB = literal_lzw_entry("B.TXT", "bravo bravo", 0);
const ArchiveEntry kC = stored_entry("C.TXT", "charlie", 0);

TEST_F(ToolSalvage, ASoundArchiveIsDeliveredWhole) {
  const RunResult r = salvage(archive_bytes({kA, kB, kC}));
  const std::string b_at = std::to_string(122 + 5),
                    c_at = std::to_string(2 * 122 + 5 + kB.data.size());
  EXPECT_EQ(r.out,
            "recovered: A.TXT at offset 0, 5 bytes, as out/A.TXT\n"
            "recovered: B.TXT at offset " +
                b_at +
                ", 11 bytes, as out/B.TXT\n"
                "recovered: C.TXT at offset " +
                c_at +
                ", 7 bytes, as out/C.TXT\n"
                "ARC.VY: 3 entries recovered; every byte belongs to one\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(at("out/B.TXT")), "bravo bravo");
  EXPECT_EQ(stat_of(at("out/A.TXT")).mtime, utc(1991, 3, 4, 5, 6, 8));
}

TEST_F(ToolSalvage, AHeaderThatLostItsSignatureIsAStretchTheOthersAreRecovered) {
  const std::string a = archive_bytes({kA}), b = archive_bytes({kB});
  const RunResult r = salvage(with_broken_signature(a + b + archive_bytes({kC}), a.size()));
  EXPECT_EQ(delivered(), (std::set<std::string>{"A.TXT", "C.TXT"}));
  EXPECT_NE(r.out.find("no entry: " + std::to_string(b.size()) + " bytes at offset " +
                       std::to_string(a.size()) + " to " + std::to_string(a.size() + b.size() - 1) +
                       "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(ToolSalvage, GarbageWithFalseSignaturesBetweenEntries) {
  // A false header whose fields are sane but whose data does not match its CRC, and a bare
  // signature in noise.
  ArchiveEntry liar = stored_entry("LIAR.TXT", "lies", 0);
  liar.header.FILECRC = static_cast<std::uint16_t>(liar.header.FILECRC ^ 0x5555);
  const std::string garbage = "noise VYvy noise" + archive_bytes({liar}) + "more noise";
  const std::string a = archive_bytes({kA});
  const RunResult r = salvage(a + garbage + archive_bytes({kC}));
  EXPECT_EQ(delivered(), (std::set<std::string>{"A.TXT", "C.TXT"}));
  EXPECT_NE(r.out.find("not recovered: LIAR.TXT at offset " + std::to_string(a.size() + 16) +
                       ": CRC error"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("no entry: " + std::to_string(garbage.size()) + " bytes at offset " +
                       std::to_string(a.size())),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(ToolSalvage, ACutOffEnd) {
  const std::string ab = archive_bytes({kA, kB});
  const std::string c = archive_bytes({kC});
  for (const std::size_t keep : {std::size_t{3}, std::size_t{122 + 2}}) {
    const RunResult r = salvage(ab + c.substr(0, keep));
    EXPECT_EQ(delivered(), (std::set<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_NE(r.out.find("no entry: " + std::to_string(keep) + " bytes at offset " +
                         std::to_string(ab.size())),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, 1);
    fs_clear();
  }
}

TEST_F(ToolSalvage, AnArchiveStoredInsideAnEntryIsDeliveredAsThatOneFile) {
  const std::string inner = archive_bytes({kA, kB});
  const RunResult r = salvage(archive_bytes({stored_entry("INNER.VY", inner, 0), kC}));
  EXPECT_EQ(delivered(), (std::set<std::string>{"INNER.VY", "C.TXT"}));
  EXPECT_EQ(read_file(at("out/INNER.VY")), inner);
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST_F(ToolSalvage, NothingIsOverwrittenASecondNameGetsANumber) {
  tmp.write("out/A.TXT", "mine");
  const ArchiveEntry a2 = stored_entry("A.TXT", "second alpha", 0);
  const RunResult r = salvage(archive_bytes({kA, a2}));
  EXPECT_EQ(read_file(at("out/A.TXT")), "mine");
  EXPECT_EQ(read_file(at("out/A.TXT.1")), "alpha");
  EXPECT_EQ(read_file(at("out/A.TXT.2")), "second alpha");
  EXPECT_EQ(r.err,
            "vyko: A.TXT at offset 0 is delivered as out/A.TXT.1: the name A.TXT was taken\n"
            "vyko: A.TXT at offset 127 is delivered as out/A.TXT.2: the name A.TXT was taken\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(ToolSalvage, UnsafeNamesAreNeverCandidates) {
  const std::set<std::string> before = tree_of(root);
  const RunResult r = salvage(archive_bytes({stored_entry("../X.TXT", "evil", 0), kA}));
  std::set<std::string> after = before;
  after.insert({"ARC.VY", "out/A.TXT"});
  EXPECT_EQ(tree_of(root), after);
  EXPECT_EQ(r.err, "vyko: ../X.TXT at offset 0: not a plain file name, skipped\n");
  EXPECT_EQ(r.exit_code, 1);  // the first entry's bytes belong to no recovered entry
}

TEST_F(ToolSalvage, HeadersAcrossTheSearchWindowsAreFound) {
  // The file is searched a mebibyte at a time: one header straddles the first boundary,
  // one begins in the last bytes of the second window.
  const std::size_t window = std::size_t{1} << 20;
  const std::string a = archive_bytes({kA});
  std::string bytes(window - 50, 'x');
  bytes += a;
  bytes += std::string(2 * window - 2 - bytes.size(), 'y');
  bytes += archive_bytes({kC});
  const RunResult r = salvage(bytes);
  EXPECT_EQ(delivered(), (std::set<std::string>{"A.TXT", "C.TXT"})) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(ToolSalvage, HeadersThatEachClaimTheRestAreTriedOnlyUpToTheWorkLimit) {
  // A stored header every 122 bytes, each claiming all that follows it: trying them all
  // would read the file over and over.
  const std::size_t count = 9000;
  std::string bytes;
  for (std::size_t k = 0; k < count; ++k) {
    const auto rest = static_cast<std::int32_t>((count - k - 1) * 122);
    FILEHEADER h = stored_entry("X.TXT", "", 0).header;
    h.ORIGFILESIZE = h.COMPFILESIZE = rest;
    bytes += header_bytes(h);
  }
  const RunResult r = salvage(bytes);
  EXPECT_NE(r.err.find(" headers not tried: the work limit ("), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

// A stored size enlarged by the next entry hides that entry from every walk: the salvage
// delivers the entry whose stream ends early and searches the bytes behind its stream's
// end, so every untouched entry comes back.
TEST_F(ToolSalvage, AStoredSizeThatHidesTheNextEntry) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"A.TXT", text_of(300, "alpha")},
      {"B.TXT", text_of(400, "bravo")},
      {"C.TXT", text_of(500, "charlie")}};
  const std::string sound = added(files);
  const std::vector<ReadEntry> entries = entries_of(sound);
  ASSERT_EQ(entries.size(), 3u);
  const std::size_t a_stream = entries[0].data.size();
  const std::size_t a_stored = a_stream + kHeaderBytes + entries[1].data.size();

  RunResult r = salvage(with_next_entry_hidden(sound, 0));
  EXPECT_EQ(delivered(), (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT"})) << r.out;
  for (const auto& [name, data] : files) EXPECT_EQ(read_file(at("out/" + name)), data) << name;
  EXPECT_NE(
      r.out.find("recovered: A.TXT at offset 0, " + std::to_string(files[0].second.size()) +
                 " bytes, as out/A.TXT (its stream ends after " + std::to_string(a_stream) +
                 " of its " + std::to_string(a_stored) + " stored bytes; the rest is searched)\n"),
      std::string::npos)
      << r.out;
  EXPECT_TRUE(
      r.out.ends_with("ARC.VY: 3 entries recovered; every byte belongs to one; 1 entry "
                      "with a stored size beyond its stream\n"))
      << r.out;
  EXPECT_EQ(r.exit_code, 1);  // the archive was damaged, though nothing of it is lost
  fs_clear();

  // Two in a row: A hides B, which hides C.
  r = salvage(with_next_entry_hidden(with_next_entry_hidden(sound, 1), 0));
  EXPECT_EQ(delivered(), (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT"})) << r.out;
  fs_clear();
}

// Entries of one name are numbered in one pass: the next number is remembered per name,
// and a file that stands under a number is kept (3,000 entries take as long as 3,000 of
// different names).
TEST_F(ToolSalvage, ManyEntriesOfOneNameAreNumberedAndNothingIsOverwritten) {
  constexpr int kEntries = 3000;
  std::vector<ArchiveEntry> all;
  for (int k = 0; k < kEntries; ++k) {
    all.push_back(stored_entry("A.TXT", "entry " + std::to_string(k), 0));
  }
  all[10] = with_wrong_crc(all[10]);  // not recovered: its number stays free
  tmp.write("out/A.TXT", "mine");
  tmp.write("out/A.TXT.7", "mine too");
  const RunResult r = salvage(archive_bytes(all));
  EXPECT_EQ(read_file(at("out/A.TXT")), "mine");
  EXPECT_EQ(read_file(at("out/A.TXT.7")), "mine too");
  int number = 0;
  for (int k = 0; k < kEntries; ++k) {
    if (k == 10) continue;
    if (++number == 7) ++number;
    ASSERT_EQ(read_file(at("out/A.TXT." + std::to_string(number))), "entry " + std::to_string(k))
        << k;
  }
  EXPECT_EQ(delivered().size(), static_cast<std::size_t>(kEntries + 1));
  EXPECT_EQ(r.exit_code, 1);  // the entry with the wrong CRC
}

// Each header found and not delivered is named with why: the last entry of a cut archive,
// an unknown method, a CRC error; without --keep-damaged nothing of them is kept.
TEST_F(ToolSalvage, EachHeaderFoundAndNotDeliveredIsNamed) {
  const std::string sound = added({{"A.TXT", text_of(300, "alpha")},
                                   {"B.TXT", text_of(400, "bravo")},
                                   {"C.TXT", text_of(3000, "charlie")}});
  const std::size_t c_at = offset_of(sound, 2);
  const std::size_t c_data = sound.size() - c_at - kHeaderBytes;
  const std::size_t there = c_data / 2;
  const RunResult r = salvage(sound.substr(0, c_at + kHeaderBytes + there));
  EXPECT_EQ(delivered(), (std::set<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_NE(r.out.find("not recovered: C.TXT at offset " + std::to_string(c_at) +
                       ": the archive ends inside its data: " + std::to_string(there) + " of its " +
                       std::to_string(c_data) + " bytes are there\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("no entry: " + std::to_string(kHeaderBytes + there) + " bytes at offset " +
                       std::to_string(c_at)),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.exit_code, 1);
  fs_clear();

  ArchiveEntry odd = stored_entry("ODD.BIN", "odd", 0);
  odd.header.COMPRESSTYPE = 7;
  const RunResult o = salvage(archive_bytes({odd, with_wrong_crc(kC), kA}));
  EXPECT_EQ(delivered(), (std::set<std::string>{"A.TXT"}));
  EXPECT_NE(o.out.find("not recovered: ODD.BIN at offset 0: unknown compression type 7\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("not recovered: C.TXT at offset 125: CRC error ("), std::string::npos)
      << o.out;
}

// --keep-damaged: what could be read or decoded of an entry that fails its check, as
// NAME.EXT.damaged with the time stamp 0, reported as kept damaged.
TEST_F(ToolSalvage, KeepDamagedKeepsWhatCouldBeDecoded) {
  const std::string text = text_of(3000, "charlie");
  const std::string sound = added({{"A.TXT", text_of(300, "alpha")}, {"C.TXT", text}});
  const std::size_t c_at = offset_of(sound, 1);
  const std::string cut = sound.substr(0, sound.size() - (sound.size() - c_at) / 2);
  tmp.write("out/C.TXT.damaged", "mine");
  tmp.write("ARC.VY", cut);
  RunResult r = run({"--salvage", "ARC.VY", "--to", "out", "--keep-damaged"});
  EXPECT_EQ(delivered(), (std::set<std::string>{"A.TXT", "C.TXT.damaged", "C.TXT.damaged.1"}));
  EXPECT_EQ(read_file(at("out/C.TXT.damaged")), "mine");
  const std::string kept = read_file(at("out/C.TXT.damaged.1"));
  EXPECT_GT(kept.size(), text.size() / 4);
  EXPECT_LT(kept.size(), text.size());
  EXPECT_EQ(kept, text.substr(0, kept.size()));  // the decoded bytes, a prefix of the file
  EXPECT_EQ(stat_of(at("out/C.TXT.damaged.1")).mtime, utc(1980, 1, 1, 0, 0, 0));
  EXPECT_NE(r.out.find("kept damaged: C.TXT at offset " + std::to_string(c_at) +
                       ": the archive ends inside its data: "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("; " + std::to_string(kept.size()) + " bytes as out/C.TXT.damaged.1\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ARC.VY: 1 entry recovered, 1 kept damaged; "), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);
  fs_clear();

  // An entry whose data fails its CRC is decoded into its .damaged file instead; a sound
  // one beside it is delivered as ever.
  r = salvage(archive_bytes({with_wrong_crc(kB), kC}));
  EXPECT_EQ(delivered(), (std::set<std::string>{"C.TXT"}));  // without the option
  fs_clear();
  tmp.write("ARC.VY", archive_bytes({with_wrong_crc(kB), kC}));
  r = run({"--salvage", "ARC.VY", "--to", "out", "--keep-damaged"});
  EXPECT_EQ(delivered(), (std::set<std::string>{"B.TXT.damaged", "C.TXT"}));
  EXPECT_EQ(read_file(at("out/B.TXT.damaged")), "bravo bravo");
  EXPECT_NE(r.out.find("kept damaged: B.TXT at offset 0: CRC error ("), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vyko::test
