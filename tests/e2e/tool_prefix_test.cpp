// An archive behind a prefix (a disk image, a mail header, a self-extracting stub): --test,
// --json and --extract take the chain that begins within the file's first MiB, say on
// standard error where it begins, and end with exit code 1; with no chain there, "not an
// archive" as before, and the hint that --salvage searches the whole file when a signature
// stands anywhere in it.
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/tools_expect.h"

namespace vyko::test {
namespace {

using Json = nlohmann::json;

// `n` bytes of noise with no signature in them.
std::string noise(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

class ToolPrefix : public ToolFixture {
 protected:
  void SetUp() override { ::mkdir(at("out").c_str(), 0755); }

  const ArchiveEntry a = stored_entry("A.TXT", "alpha", 0);
  const ArchiveEntry b = literal_lzw_entry("B.TXT", "bravo bravo", 0);
  const std::string archive = archive_bytes({a, b});

  // A stub of 5,000 bytes that holds false starts: a bare signature, and a header that every
  // reader passes but whose step leads nowhere near another header.
  std::string stub() const {
    ArchiveEntry liar = stored_entry("LIAR.TXT", "lies", 0);
    liar.header.ORIGFILESIZE = liar.header.COMPFILESIZE = 700;
    const std::string fake = archive_bytes({liar}).substr(0, 122);
    std::string s = noise(100) + "VYvy" + noise(1000) + fake;
    return s + noise(5000 - s.size());
  }
};

const std::string kBegins =
    "the archive begins at byte 5000; the 5000 bytes before it are not part of it";

TEST_F(ToolPrefix, EachToolTakesTheChainBehindTheStub) {
  tmp.write("SFX.EXE", stub() + archive);
  const std::string notice = "vyko: SFX.EXE: " + kBegins + "\n";

  const RunResult test = run({"--test", "SFX.EXE"});
  EXPECT_EQ(test.out,
            "SFX.EXE: A.TXT: ok\n"
            "SFX.EXE: B.TXT: ok\n"
            "SFX.EXE: 2 entries, 2 sound, 0 damaged; " +
                kBegins + "\n");
  EXPECT_EQ(test.err, notice);
  EXPECT_EQ(test.exit_code, 1);

  const RunResult json = run({"--json", "SFX.EXE"});
  EXPECT_EQ(json.err, notice);
  EXPECT_EQ(json.exit_code, 1);
  const Json doc = Json::parse(json.out);
  ASSERT_EQ(doc[0]["entries"].size(), 2u);
  EXPECT_EQ(doc[0]["entries"][0]["offset"], 5000);
  EXPECT_EQ(doc[0]["entries"][1]["offset"], 5000 + 122 + 5);
  EXPECT_EQ(doc[0]["damage"], Json::parse(R"({"offset": 0, "what": ")" + kBegins + "\"}"));

  const RunResult extract = run({"--extract", "SFX.EXE", "--to", "out"});
  EXPECT_EQ(extract.out, "out/A.TXT\nout/B.TXT\n");
  EXPECT_EQ(extract.err, notice);
  EXPECT_EQ(extract.exit_code, 1);
  EXPECT_EQ(read_file(at("out/B.TXT")), "bravo bravo");
  const RunResult one = run({"--extract", "SFX.EXE", "b.txt", "--stdout"});
  EXPECT_EQ(one.out, "bravo bravo");
  EXPECT_EQ(one.exit_code, 1);
}

TEST_F(ToolPrefix, TheChainIsJudgedAsAnyOther) {
  // Behind the prefix, a damaged entry and a break are said as in any archive.
  const std::string more = archive_bytes({with_wrong_crc(stored_entry("C.TXT", "charlie", 0))});
  tmp.write("IMG", noise(5000) + archive + more + "tail");
  const RunResult r = run({"--test", "IMG", "--quiet"});
  EXPECT_EQ(r.out, "IMG: C.TXT: CRC error (" + crc_hex(crc16_xmodem("charlie")) +
                       ", the header says " +
                       crc_hex(static_cast<std::uint16_t>(crc16_xmodem("charlie") + 1)) +
                       ")\n"
                       "IMG: 3 entries, 2 sound, 1 damaged; the chain breaks: header cut off at "
                       "offset " +
                       std::to_string(5000 + archive.size() + more.size()) + " (4 bytes left); " +
                       kBegins + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(ToolPrefix, TheChainMustBeginWithinTheFirstMiB) {
  struct Case {
    std::size_t prefix;
    std::string out;
  };
  const std::vector<Case> cases = {
      {(1u << 20) - 1,
       "X: 2 entries, 2 sound, 0 damaged; the archive begins at byte 1048575; "
       "the 1048575 bytes before it are not part of it\n"},
      {1u << 20,
       "X: not an archive (it does not begin with the signature VYvy); the signature "
       "stands at byte 1048576: vyko --salvage searches the whole file\n"},
      {1,
       "X: 2 entries, 2 sound, 0 damaged; the archive begins at byte 1; the 1 byte before "
       "it is not part of it\n"},
  };
  for (const Case& c : cases) {
    tmp.write("X", noise(c.prefix) + archive);
    const RunResult r = run({"--test", "--quiet", "X"});
    EXPECT_EQ(r.out, c.out) << c.prefix;
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST_F(ToolPrefix, AFileWhoseOnlySignatureIsInItsMiddle) {
  const std::string hint =
      "not an archive (it does not begin with the signature VYvy); the "
      "signature stands at byte ";
  // Within the first MiB but no chain behind it, and far beyond it.
  for (const std::size_t at : {std::size_t{3000}, std::size_t{3} << 20}) {
    tmp.write("MID.BIN", noise(at) + "VYvy" + noise(4000));
    const std::string words =
        hint + std::to_string(at) + ": vyko --salvage searches the whole file";
    const RunResult test = run({"--test", "MID.BIN"});
    EXPECT_EQ(test.out, "MID.BIN: " + words + "\n");
    EXPECT_EQ(test.exit_code, 1);
    const RunResult extract = run({"--extract", "MID.BIN", "--to", "out"});
    EXPECT_EQ(extract.err, "vyko: MID.BIN: " + words + "\n");
    EXPECT_EQ(extract.exit_code, 1);
    const RunResult json = run({"--json", "MID.BIN"});
    EXPECT_EQ(Json::parse(json.out)[0]["damage"]["what"], words);
  }
  // Without any signature, the words of before.
  tmp.write("NONE.BIN", noise(3u << 20));
  EXPECT_EQ(run({"--test", "NONE.BIN"}).out,
            "NONE.BIN: not an archive (it does not begin with the signature VYvy)\n");
  // A whole archive far beyond the first MiB is --salvage's to find.
  tmp.write("FAR.BIN", noise(3u << 20) + archive);
  const RunResult salvage = run({"--salvage", "FAR.BIN", "--to", "out"});
  EXPECT_NE(salvage.out.find("FAR.BIN: 2 entries recovered"), std::string::npos) << salvage.out;
}

}  // namespace
}  // namespace vyko::test
