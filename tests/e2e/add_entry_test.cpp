// The add command, one entry at a time: header bytes, data bytes, report line, and the
// choice between the compressed stream and a plain copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive/little_endian.h"
#include "e2e/add_test_util.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

using namespace std::string_literals;

// The little-endian field at offset `at` of the header bytes `b`.
std::uint16_t le16(const std::string& b, std::size_t at) {
  return load16(reinterpret_cast<const std::uint8_t*>(b.data() + at));
}
std::uint32_t le32(const std::string& b, std::size_t at) {
  return load32(reinterpret_cast<const std::uint8_t*>(b.data() + at));
}

// Fifteen 'a's: the strings a, aa, aaa, aaaa and aaaaa take codes 97 and 258 to 261.
const std::string kFifteen(15, 'a');
const std::vector<unsigned> kFifteenCodes = {256, 97, 258, 259, 260, 261, 257};

TEST(AddEntry, NewArchiveOfOneCompressibleFile) {
  TempDir t;
  const std::string dir = real_dir(t);
  const std::string arc = dir + "/ARC.VY";
  t.write("HELLO.TXT", kFifteen);
  set_mtime(t.file("HELLO.TXT"), 2001, 2, 3, 4, 5, 6);
  ASSERT_EQ(::chmod(t.file("HELLO.TXT").c_str(), 0444), 0);

  const RunResult r = run_vyko({"c", "HELLO.TXT", "arc"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 0);
  const std::uint16_t crc = crc16_xmodem(kFifteen);
  EXPECT_TRUE(matches_with_seconds(
      r.out, banner() + report_line("HELLO.TXT", 15, arc, 8, "47", crc) + summary_lines(1, arc)));

  const std::string b = t.read("ARC.VY");
  const std::string stream = pack_codes(kFifteenCodes);
  ASSERT_EQ(stream.size(), 8u);
  ASSERT_EQ(b.size(), 122u + stream.size());
  EXPECT_EQ(b.substr(0, 4), "VYvy");
  EXPECT_EQ(b[4], 10);                                 // release level
  EXPECT_EQ(b[5], 1);                                  // header type
  EXPECT_EQ(le16(b, 6), 122);                          // header size
  EXPECT_EQ(le16(b, 8), 0);                            // user info
  EXPECT_EQ(b.substr(10, 14), std::string(14, '\0'));  // reserved
  EXPECT_EQ(b[24], 1);                                 // compressed
  EXPECT_EQ(le32(b, 25), 15u);                         // original size
  EXPECT_EQ(le32(b, 29), 8u);                          // stored size
  EXPECT_EQ(le16(b, 33), 0x21);                        // archive + read-only
  EXPECT_EQ(le32(b, 35), dos_stamp(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(le16(b, 39), crc);
  EXPECT_EQ(b.substr(41, 13), "\x09HELLO.TXT   ");
  const std::string pathname = (dir + "/").substr(0, 67);
  EXPECT_EQ(b.substr(54, 68),
            static_cast<char>(pathname.size()) + pathname + std::string(67 - pathname.size(), ' '));
  EXPECT_EQ(b.substr(122), stream);
}

TEST(AddEntry, AppendsBehindTheEntriesThatAreThere) {
  TempDir t;
  const std::string arc = real_dir(t) + "/ARC.VY";
  t.write("A.TXT", kFifteen);
  t.write("B.TXT", "abababab");
  ASSERT_EQ(run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
  const std::string first = t.read("ARC.VY");

  const RunResult r = run_vyko({"c", "B.TXT", "ARC.VY"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(matches_with_seconds(
      r.out, banner() + report_line("B.TXT", 8, arc, 8, "0", 0xF0E7) + summary_lines(1, arc)));
  const std::string b = t.read("ARC.VY");
  ASSERT_EQ(b.size(), first.size() + 122 + 8);
  EXPECT_EQ(b.substr(0, first.size()), first);
  const std::vector<ReadEntry> e = read_entries(b);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(field_string(e[1].header.FILENAME), "B.TXT");
  EXPECT_EQ(e[1].header.COMPRESSTYPE, COMPRESSED);
}

// Small inputs whose outcome the stream format fixes: an empty file and streams longer
// than their file are stored; a stream exactly as long as its file stays compressed.
TEST(AddEntry, CompressedOrStored) {
  struct Case {
    const char* name;
    std::string content;
    std::uint8_t type;
    std::string data;  // the entry's data bytes
    const char* ratio;
  };
  const std::string noise_bytes = noise(5000);
  // The encoder stops once its stream is longer than the file: early for noise over many
  // blocks, late for text followed by noise. The stored entry must be the one a whole
  // compression would have chosen, with the CRC of all the file (taken in the copy).
  const std::string big_noise = noise(100000, 3);
  const std::string late = number_list(20000) + noise(40000, 4);
  const Case cases[] = {
      {"EMPTY.DAT", "", UNCOMPRESSED, "", "0"},
      {"ONE.TXT", "a", UNCOMPRESSED, "a", "0"},  // 4-byte stream
      {"ABAB.TXT", "abab", UNCOMPRESSED, "abab", "0"},
      {"EIGHT.TXT", "abababab", COMPRESSED, "\x00\xC3\x88\x11\x48\x50\x4C\x40"s, "0"},
      {"FIFTEEN.TXT", kFifteen, COMPRESSED, pack_codes(kFifteenCodes), "47"},
      {"NOISE.BIN", noise_bytes, UNCOMPRESSED, noise_bytes, "0"},
      {"BIGNOISE.BIN", big_noise, UNCOMPRESSED, big_noise, "0"},
      {"LATE.BIN", late, UNCOMPRESSED, late, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const std::string arc = real_dir(t) + "/ARC.VY";
    t.write(c.name, c.content);
    const RunResult r = run_vyko({"c", c.name, "arc"}, in_dir(t.path()));
    EXPECT_EQ(r.exit_code, 0);
    const std::uint16_t crc = crc16_xmodem(c.content);
    EXPECT_TRUE(matches_with_seconds(
        r.out, banner() +
                   report_line(c.name, static_cast<std::int64_t>(c.content.size()), arc,
                               static_cast<std::int64_t>(c.data.size()), c.ratio, crc) +
                   summary_lines(1, arc)));
    const std::string b = t.read("ARC.VY");
    ASSERT_EQ(b.size(), 122 + c.data.size());  // nothing of a longer stream left behind
    const FILEHEADER h = decode_header(reinterpret_cast<const std::uint8_t*>(b.data()));
    EXPECT_EQ(h.COMPRESSTYPE, c.type);
    EXPECT_EQ(h.ORIGFILESIZE, static_cast<std::int32_t>(c.content.size()));
    EXPECT_EQ(h.COMPFILESIZE, static_cast<std::int32_t>(c.data.size()));
    EXPECT_EQ(h.FILECRC, crc);
    EXPECT_EQ(b.substr(122), c.data);
  }
}

// Files named like another archiver's archives are stored without running the engine
// when their first byte confirms it (26 or 'Z', either for either extension). The run
// may write no more than the copy needs, which an engine stream of such data exceeds.
TEST(AddEntry, ArcAndZooFilesStoredWhenTheirFirstByteConfirmsIt) {
  struct Case {
    const char* name;
    char first;
    std::size_t size;
    bool forced;
  };
  const Case cases[] = {
      {"X.ARC", 26, 3000, true},   {"X.ARC", 'Z', 3000, true},   {"X.ZOO", 26, 3000, true},
      {"X.ZOO", 'Z', 3000, true},  {"ONE.ARC", 26, 40960, true}, {"BIG.ZOO", 'Z', 100000, true},
      {"X.ARC", 'a', 3000, false}, {"X.ZOO", 'z', 3000, false},  {"X.ARK", 26, 3000, false},
      {"X.AR", 'Z', 3000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " first byte " + std::to_string(c.first));
    TempDir t;
    // Forced: data that does not compress; otherwise data that does.
    const std::string content =
        c.first + (c.forced ? noise(c.size - 1) : std::string(c.size - 1, 'a'));
    t.write(c.name, content);
    RunOptions opt = in_dir(t.path());
    if (c.forced) opt.fsize_limit = 122 + content.size();
    const RunResult r = run_vyko({"c", c.name, "arc"}, opt);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string b = t.read("ARC.VY");
    const FILEHEADER h = decode_header(reinterpret_cast<const std::uint8_t*>(b.data()));
    EXPECT_EQ(h.COMPRESSTYPE, c.forced ? UNCOMPRESSED : COMPRESSED);
    EXPECT_EQ(h.FILECRC, crc16_xmodem(content));
    EXPECT_EQ(h.ORIGFILESIZE, static_cast<std::int32_t>(content.size()));
    if (c.forced) {
      EXPECT_TRUE(b.substr(122) == content);
    }
    EXPECT_EQ(b.size(), 122u + static_cast<std::size_t>(h.COMPFILESIZE));
  }
}

}  // namespace
}  // namespace vyko::test
