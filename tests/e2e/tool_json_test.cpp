// vyko --json: one document with an object per archive, parsed back and checked field by
// field: names and paths in UTF-8 by the code page, sizes, method, CRC, time, attributes,
// offsets, and where a chain breaks.
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/tools_expect.h"

namespace vyko::test {
namespace {

using Json = nlohmann::json;
using ToolJson = ToolFixture;

TEST_F(ToolJson, EveryFieldOfEveryEntry) {
  ArchiveEntry a = stored_entry("A.TXT", "stored", dos_stamp(1995, 6, 15, 13, 45, 30));
  a.header.FILEATTR = 0x27;  // read-only, hidden, system, archive
  const ArchiveEntry b =
      literal_lzw_entry("B.DAT", "compressed", dos_stamp(2107, 12, 31, 23, 59, 58));
  ArchiveEntry c = stored_entry("C", "", 0);  // month 0: no date a clock shows
  c.header.FILEATTR = 0;
  ArchiveEntry odd = stored_entry("ODD", "", dos_stamp(1999, 2, 29, 0, 0, 0));  // no 29th
  odd.header.COMPRESSTYPE = 5;
  tmp.write("ARC.VY", archive_bytes({a, b, c, odd}));

  const RunResult r = run({"--json", "arc"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const Json doc = Json::parse(r.out);
  ASSERT_TRUE(doc.is_array());
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0]["archive"], "arc");
  EXPECT_TRUE(doc[0]["damage"].is_null());
  const Json& e = doc[0]["entries"];
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0], Json::parse(R"({"name": "A.TXT", "name_bytes": "412E545854", "path": "/HOME/",
      "path_bytes": "2F484F4D452F", "size": 6,
      "stored_size": 6, "method": "stored", "crc": ")" +
                              crc_hex(crc16_xmodem("stored")) + R"(",
      "time": "1995-06-15T13:45:30", "attributes": ["read-only", "hidden", "system", "archive"],
      "offset": 0, "header_size": 122})"));
  EXPECT_EQ(e[1]["method"], "lzw13");
  EXPECT_EQ(e[1]["size"], 10);
  EXPECT_EQ(e[1]["stored_size"], b.header.COMPFILESIZE);
  EXPECT_EQ(e[1]["crc"], crc_hex(crc16_xmodem("compressed")));
  EXPECT_EQ(e[1]["time"], "2107-12-31T23:59:58");
  EXPECT_EQ(e[1]["attributes"], Json::parse(R"(["archive"])"));
  EXPECT_EQ(e[1]["offset"], 122 + 6);
  EXPECT_TRUE(e[2]["time"].is_null());
  EXPECT_EQ(e[2]["attributes"], Json::array());
  EXPECT_TRUE(e[3]["time"].is_null());
  EXPECT_EQ(e[3]["method"], "type 5");
}

TEST_F(ToolJson, NamesAndPathsAreUtf8ByTheCodePage) {
  const std::string name =
      "M\x9A"
      "LLER.TXT";
  ArchiveEntry e = stored_entry(name, "x", 0);
  // Backslashes and quotes in the path must be escaped in the JSON text; parsing undoes that, so
  // the expected values hold them plain.
  set_blank_padded(e.header.PATHNAME, "C:\\\x81\\\"Q\"\\");
  tmp.write("CP.VY", archive_bytes({e}));
  struct Page {
    std::string code_page, name, path;
  };
  // The same two bytes are read twice: 0x9A and 0x81 become U+00DC and U+00FC by default, U+042A
  // and U+0411 under 866. An empty code page leaves VYKO_CODEPAGE out of the environment options()
  // builds.
  for (const Page& p : {Page{"", "M\u00dcLLER.TXT", "C:\\\u00fc\\\"Q\"\\"},
                        Page{"866", "M\u042aLLER.TXT", /* capital be */ "C:\\\u0411\\\"Q\"\\"}}) {
    const RunResult r = run({"--json", "CP.VY"}, p.code_page);
    const Json doc = Json::parse(r.out);
    EXPECT_EQ(doc[0]["entries"][0]["name"], p.name) << p.code_page;
    EXPECT_EQ(doc[0]["entries"][0]["path"], p.path) << p.code_page;
  }
}

TEST_F(ToolJson, SeveralArchivesMissingForeignAndDamaged) {
  const std::string one = archive_bytes({stored_entry("ONE.TXT", "one", 0)});
  const std::string two = archive_bytes({stored_entry("TWO.TXT", "two", 0)});
  tmp.write("OK.VY", one + two);
  ::chmod(at("OK.VY").c_str(), 0444);  // read-only media
  // Each entry is 122 + 3 = 125 bytes, so the third header, the one that loses its signature,
  // stands at 250.
  tmp.write("BROKEN.VY", with_broken_signature(one + two + one, one.size() + two.size()));
  tmp.write("TEXT.VY", "plain text");
  ArchiveEntry past = stored_entry("PAST.TXT", "p", 0);
  // One byte of data is present where nine are claimed, which gives the 8 missing bytes expected
  // below.
  past.header.ORIGFILESIZE = past.header.COMPFILESIZE = 9;
  tmp.write("PAST.VY", one + archive_bytes({past}));
  // A header the list cannot pass, though the fixed step of 122 walks on behind it.
  ArchiveEntry zero = stored_entry("ZERO.TXT", "z", 0);
  zero.header.HEADERSIZE = 0;
  tmp.write("ZERO.VY", one + archive_bytes({zero}) + two);

  const RunResult r =
      run({"--json", "OK.VY", "BROKEN.VY", "NONE.VY", "TEXT.VY", "PAST.VY", "ZERO.VY"});
  // One bad archive is enough for exit 1, yet the document stays complete, with an object for each
  // argument in the order given.
  EXPECT_EQ(r.exit_code, 1);
  const Json doc = Json::parse(r.out);
  ASSERT_EQ(doc.size(), 6u);
  EXPECT_EQ(doc[0]["entries"].size(), 2u);
  EXPECT_TRUE(doc[0]["damage"].is_null());
  EXPECT_EQ(doc[1]["entries"].size(), 2u);  // the entries before the break
  EXPECT_EQ(doc[1]["damage"], Json::parse(R"({"offset": 250,
      "what": "no signature at offset 250"})"));
  // With no file there is no position to name, so offset is null; entries is still an array,
  // merely empty.
  EXPECT_EQ(doc[2]["damage"], Json::parse(R"({"offset": null, "what": "not found"})"));
  EXPECT_EQ(doc[2]["entries"], Json::array());
  EXPECT_EQ(doc[3]["damage"]["what"], "not an archive (it does not begin with the signature VYvy)");
  EXPECT_EQ(doc[4]["entries"].size(), 2u);
  // A braced list of pairs that each start with a string becomes a JSON object, not an array.
  const Json past_damage = {
      {"offset", 125},
      {"what",
       "the data of the entry at offset 125 runs past the end of the archive (8 bytes missing)"}};
  EXPECT_EQ(doc[4]["damage"], past_damage);
  // ZERO.TXT and the entry after it are both listed, so damage being set does not mean that the
  // entries end there.
  EXPECT_EQ(doc[5]["entries"].size(), 3u);
  EXPECT_EQ(doc[5]["entries"][1]["header_size"], 0);
  EXPECT_EQ(doc[5]["damage"], Json::parse(R"({"offset": 125, "what": "header size 0, not 122"})"));
  // --test calls the same archives damaged.
  for (const char* name : {"BROKEN.VY", "PAST.VY", "ZERO.VY"}) {
    EXPECT_EQ(run({"--test", name}).exit_code, 1) << name;
  }
}

// --json --test: every entry with the verdict --test gives it, in its short name and its
// words; each archive sound or not; the exit status as --test's. After byte flips in the
// data of some entries of a real archive, every damaged one is a CRC or size error, the
// others ok.
TEST_F(ToolJson, VerdictsAfterByteFlips) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    files.push_back({std::string("FILE") + n + ".TXT", text_of(400 + 50 * i, "line " + n)});
  }
  files.push_back({"S.BIN", std::string("\x01\x02\x03", 3)});  // stored: no saving
  const std::string sound = added(files);
  const std::vector<ReadEntry> entries = entries_of(sound);
  ASSERT_EQ(entries.size(), files.size());
  std::string flipped = sound;
  const std::set<std::size_t> damaged = {1, 4, 5, 8};
  for (const std::size_t k : damaged) {
    const std::size_t data = offset_of(sound, k) + kHeaderBytes;
    const std::size_t at = data + entries[k].data.size() / 2;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x24);
  }
  tmp.write("FLIP.VY", flipped);
  tmp.write("GOOD.VY", sound);

  const RunResult r = run({"--json", "--test", "FLIP.VY", "GOOD.VY"});
  const RunResult test = run({"--test", "FLIP.VY", "GOOD.VY"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(test.exit_code, 1);
  const Json doc = Json::parse(r.out);
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0]["sound"], false);
  EXPECT_EQ(doc[1]["sound"], true);
  EXPECT_TRUE(doc[0]["damage"].is_null());  // the chain is whole
  ASSERT_EQ(doc[0]["entries"].size(), entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Json& e = doc[0]["entries"][k];
    SCOPED_TRACE(e["name"].get<std::string>());
    if (damaged.count(k) != 0) {
      EXPECT_TRUE(e["test"] == "crc error" || e["test"] == "size error") << e["test"];
    } else {
      EXPECT_EQ(e["test"], "ok");
    }
    // The words are --test's, line for line.
    EXPECT_NE(test.out.find("FLIP.VY: " + e["name"].get<std::string>() + ": " +
                            e["detail"].get<std::string>() + "\n"),
              std::string::npos)
        << test.out;
    EXPECT_EQ(doc[1]["entries"][k]["test"], "ok");
  }
  // A sound archive alone: exit 0; a missing one: not sound.
  EXPECT_EQ(run({"--json", "--test", "GOOD.VY"}).exit_code, 0);
  const RunResult missing = run({"--json", "--test", "NONE.VY"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(Json::parse(missing.out)[0]["sound"], false);
  // Without --test, no verdicts: the entries as stored, the exit status the chain's.
  const RunResult plain = run({"--json", "FLIP.VY"});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_FALSE(Json::parse(plain.out)[0].contains("sound"));
  EXPECT_FALSE(Json::parse(plain.out)[0]["entries"][0].contains("test"));
}

// Every name and path also as its stored bytes, so that a newline, ESC or a byte the code
// page has no character for reads back exactly.
TEST_F(ToolJson, NamesReadBackExactlyFromTheirBytes) {
  const std::vector<std::string> names = {"NEW\nLINE.TXT", "\x1b[31mX.TXT", "A\x81Z.TXT"};
  std::vector<ArchiveEntry> all;
  for (const std::string& n : names) all.push_back(stored_entry(n, "x", 0));
  set_blank_padded(all[0].header.PATHNAME, "C:\\\x9D\t\\");
  tmp.write("ODD.VY", archive_bytes(all));
  const auto bytes_of = [](const std::string& hex) {
    std::string s;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return s;
  };
  for (const char* code_page : {"", "1258"}) {  // 1258 has no character for $81 and $9D
    for (const bool test : {false, true}) {
      SCOPED_TRACE(std::string(code_page) + (test ? " --test" : ""));
      std::vector<std::string> args = {"--json", "ODD.VY"};
      if (test) args.push_back("--test");
      const RunResult r = run(args, code_page);
      const Json doc = Json::parse(r.out);
      ASSERT_EQ(doc[0]["entries"].size(), names.size());
      for (std::size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(bytes_of(doc[0]["entries"][k]["name_bytes"]), names[k]) << k;
      }
      EXPECT_EQ(doc[0]["entries"][0]["name_bytes"], "4E45570A4C494E452E545854");
      EXPECT_EQ(bytes_of(doc[0]["entries"][0]["path_bytes"]), "C:\\\x9D\t\\");
      if (test) {
        EXPECT_EQ(doc[0]["entries"][0]["test"], "unsafe name");  // a control byte
        EXPECT_EQ(doc[0]["entries"][2]["test"], "ok");  // a byte the code page lacks is no harm
        EXPECT_EQ(r.exit_code, 1);
      }
    }
  }
}

}  // namespace
}  // namespace vyko::test
