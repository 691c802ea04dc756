// L and F of an archive made by the add command: stored and compressed entries, dates in
// the 1990s and the 2000s, a read-only file, and the totals line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

// The list line of one entry, from the file it was made of and its stored size.
std::string expected_line(const SourceFile& f, const FILEHEADER& h, const std::string& tail) {
  // The name must have a dot: without one, find gives npos and the substr(dot) below throws
  // std::out_of_range.
  const std::size_t dot = f.name.find('.');
  const auto o = static_cast<std::int32_t>(f.data.size());
  const std::int32_t c = h.COMPFILESIZE;
  // Equal sizes show 0%, where the formula would give 99 - 100 = -1. This also keeps an empty
  // file, stored as 0 bytes, away from the division by zero.
  char ratio[16] = " 0% ";
  if (o != c) std::snprintf(ratio, sizeof ratio, "%2.0f%% ", std::round(99 - c * 100.0 / o));
  char line[256];
  // The name is set right and the extension, dot included, left, so the dots line up. The CRC is
  // computed from the source data and not taken from the header, so a wrong one written by the add
  // shows up as a difference.
  std::snprintf(line, sizeof line, "%8s%-5s%7d %7d %5d %s%s10  %04X  %s",
                f.name.substr(0, dot).c_str(), f.name.substr(dot).c_str(), o, c, 122, ratio,
                h.COMPRESSTYPE == COMPRESSED ? "LZW13 " : "NONE  ", crc16_xmodem(f.data),
                tail.c_str());
  return line;
}

TEST(ListRoundTrip, ListsWhatTheAddCommandWrote) {
  TempDir tmp;
  const std::string root = real_dir(tmp);
  ::mkdir((root + "/src").c_str(), 0755);
  const std::vector<SourceFile> files = source_files();
  for (const SourceFile& f : files) {
    tmp.write("src/" + f.name, f.data);
    // Set after the write, which would otherwise replace the time.
    set_mtime(root + "/src/" + f.name, f.mtime);
    if (f.read_only) ::chmod((root + "/src/" + f.name).c_str(), 0444);
  }
  RunOptions opt;
  opt.cwd = root;
  // A fixed zone keeps the listed times the same on every machine.
  opt.env = {{"TZ", "UTC"}};
  RunResult r = run_vyko({"c", "src/*.*", "arc"}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.out;

  const std::vector<FILEHEADER> hs = headers_of(tmp.read("ARC.VY"));
  // Must stop the test on a mismatch, since the loop indexes hs by the positions of files. The
  // entries must also stand in the order of source_files.
  ASSERT_EQ(hs.size(), files.size());
  std::string lines_l, lines_f;
  std::int64_t orig = 0, comp = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(field_string(hs[i].FILENAME), files[i].name);
    lines_l += expected_line(files[i], hs[i], files[i].date_time) + "\r\n";
    // The expected path is cut to 67 characters, which matters when the temporary directory is a
    // long one.
    lines_f += expected_line(files[i], hs[i], (root + "/src/").substr(0, 67)) + "\r\n";
    orig += static_cast<std::int64_t>(files[i].data.size());
    comp += hs[i].COMPFILESIZE;
  }
  // The compressible files are compressed, the noise and the empty file stored.
  EXPECT_EQ(hs[0].COMPRESSTYPE, COMPRESSED);
  EXPECT_EQ(hs[1].COMPRESSTYPE, UNCOMPRESSED);
  EXPECT_EQ(hs[2].COMPRESSTYPE, UNCOMPRESSED);
  EXPECT_EQ(hs[3].COMPRESSTYPE, COMPRESSED);
  // Bit 0x01 is the DOS read-only attribute.
  EXPECT_EQ(hs[2].FILEATTR & 0x01, 0x01);

  char totals[128];
  // The total ratio uses whole-number division, unlike the rounded one of an entry: 50.5% would
  // count as 50 and give 49%. The overhead is for exactly four entries, so 4 must follow any
  // change in the number of source files.
  std::snprintf(totals, sizeof totals, "            %8lld%8lld%6d%3lld%%",
                static_cast<long long>(orig), static_cast<long long>(comp), 4 * 122,
                static_cast<long long>(99 - comp * 100 / orig));
  const std::string rule =
      "-------------------------------------------------------------------------";
  const std::string titles =
      "               ORIG    CMP    HDR  CMP  CMP  PRG       \r\n"
      "   FILE NAME   SIZE    SIZE   LEN  PCT  TYP  VER  CRC  ";
  const std::string end =
      "              ------  ------  ---- -- \r\n" + std::string(totals) + "\r\n";

  r = run_vyko({"l", "arc"}, opt);
  EXPECT_EQ(r.out, banner() + "\r\nCompressed File: ARC.VY\r\n\r\n" + titles +
                       "  DATE      TIME\r\n" + rule + "\r\n" + lines_l + end);
  EXPECT_EQ(r.exit_code, 0);
  r = run_vyko({"f", "arc"}, opt);
  EXPECT_EQ(r.out, banner() + "\r\nCompressed File: ARC.VY\r\n\r\n" + titles + "ORIGINAL PATH\r\n" +
                       rule + "\r\n" + lines_f + end);
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace vyko::test
