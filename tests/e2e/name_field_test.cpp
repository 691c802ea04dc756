// The FILENAME field read one way by every command: a length byte above 12 (13, or 0x8C, one
// flipped bit) means the whole 12-byte field, as docs/format.md gives it, so that an entry
// sound by its CRC is listed, tested and restored under those 12 characters by each.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/extract_expect.h"
#include "e2e/tools_expect.h"

namespace vyko::test {
namespace {

class NameField : public ToolFixture {};

TEST_F(NameField, ALengthByteAboveTwelveIsTheWholeFieldForEveryCommand) {
  for (const int length : {13, 0x8C}) {
    SCOPED_TRACE(length);
    ArchiveEntry e = stored_entry("ABCDEFGH.TXT", "twelve", 0);
    e.header.FILENAME[0] = static_cast<std::uint8_t>(length);
    tmp.write("ARC.VY", archive_bytes({e, literal_lzw_entry("B.TXT", "bee", 0)}));
    ::mkdir(at("out").c_str(), 0755);

    const RunResult listed = run({"l", "arc"});
    EXPECT_NE(listed.out.find("\r\nABCDEFGH.TXT       6       6"), std::string::npos) << listed.out;
    const RunResult tested = run({"--test", "arc"});
    EXPECT_NE(tested.out.find(": ABCDEFGH.TXT: ok\n"), std::string::npos) << tested.out;
    EXPECT_EQ(tested.exit_code, 0);
    const RunResult json = run({"--json", "arc"});
    EXPECT_NE(json.out.find("\"name\": \"ABCDEFGH.TXT\""), std::string::npos) << json.out;

    for (const std::vector<std::string>& restore : {std::vector<std::string>{"r", "arc", "out"},
                                                    {"--extract", "arc", "--to", "out"},
                                                    {"--extract", "arc", "*.*", "--to", "out"},
                                                    {"--salvage", "arc", "--to", "out"}}) {
      SCOPED_TRACE(restore[0]);
      const RunResult r = run(restore);
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(read_file(at("out/ABCDEFGH.TXT")), "twelve");
      EXPECT_EQ(read_file(at("out/B.TXT")), "bee");
      ::unlink(at("out/ABCDEFGH.TXT").c_str());
      ::unlink(at("out/B.TXT").c_str());
    }
  }
}

}  // namespace
}  // namespace vyko::test
