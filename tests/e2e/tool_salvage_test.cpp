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

}  // namespace
}  // namespace vyko::test
