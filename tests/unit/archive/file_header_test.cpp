#include "archive/file_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vyko {
namespace {

FILEHEADER sample_header() {
  FILEHEADER h;
  h.SIGNATURE = VALIDSIG;
  h.RELEASELEVEL = PGMRELLVL;
  h.HEADERTYPE = 1;
  h.HEADERSIZE = 122;
  h.USERINFO = 0xBEEF;
  h.COMPRESSTYPE = COMPRESSED;
  h.ORIGFILESIZE = 0x01020304;
  h.COMPFILESIZE = -2;
  h.FILEATTR = 0x21;
  h.FILEDATE = static_cast<std::int32_t>(0x1A6F7A2Bu);
  h.FILECRC = 0xAE92;
  set_blank_padded(h.FILENAME, "A.TXT");
  set_blank_padded(h.PATHNAME, "/home/u/");
  return h;
}

TEST(FileHeader, WritesEveryFieldAtItsOffsetLittleEndian) {
  const auto b = encode_header(sample_header());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 4), "VYvy");
  EXPECT_EQ(b[4], 10);
  EXPECT_EQ(b[5], 1);
  EXPECT_EQ(b[6], 122);
  EXPECT_EQ(b[7], 0);
  EXPECT_EQ(b[8], 0xEF);
  EXPECT_EQ(b[9], 0xBE);
  for (int i = 10; i < 24; ++i) EXPECT_EQ(b[static_cast<std::size_t>(i)], 0) << "byte " << i;
  EXPECT_EQ(b[24], 1);
  const std::uint8_t orig[] = {0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(&b[25], orig, 4), 0);
  const std::uint8_t comp[] = {0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(&b[29], comp, 4), 0);
  EXPECT_EQ(b[33], 0x21);
  EXPECT_EQ(b[34], 0x00);
  const std::uint8_t date[] = {0x2B, 0x7A, 0x6F, 0x1A};  // low word time, high word date
  EXPECT_EQ(std::memcmp(&b[35], date, 4), 0);
  EXPECT_EQ(b[39], 0x92);
  EXPECT_EQ(b[40], 0xAE);
  // FILENAME: length 5, the characters, then seven blanks.
  EXPECT_EQ(b[41], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[42]), 12), "A.TXT       ");
  // PATHNAME: length 8, the characters, blanks to the end of the header.
  EXPECT_EQ(b[54], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[55]), 67),
            "/home/u/" + std::string(59, ' '));
}

TEST(FileHeader, ReadsBackWhatItWrote) {
  const FILEHEADER h = sample_header();
  const auto b = encode_header(h);
  const FILEHEADER r = decode_header(b.data());
  EXPECT_EQ(encode_header(r), b);
  EXPECT_TRUE(has_valid_signature(r));
  EXPECT_EQ(r.COMPFILESIZE, -2);
  EXPECT_EQ(r.FILEDATE, h.FILEDATE);
  EXPECT_EQ(field_string(r.FILENAME), "A.TXT");
  EXPECT_EQ(field_string(r.PATHNAME), "/home/u/");
}

TEST(FileHeader, PaddedStringsAreCutAtTheFieldAndLengthBytesAreClamped) {
  FILEHEADER h;
  set_blank_padded(h.FILENAME, "ABCDEFGH.TXTX");  // 13 characters: one too many
  EXPECT_EQ(h.FILENAME[0], 12);
  EXPECT_EQ(field_string(h.FILENAME), "ABCDEFGH.TXT");
  set_blank_padded(h.PATHNAME, std::string(80, 'p'));
  EXPECT_EQ(h.PATHNAME[0], 67);

  h.FILENAME[0] = 200;  // a damaged length byte never reads beyond the field
  EXPECT_EQ(field_string(h.FILENAME).size(), 12u);
  set_blank_padded(h.FILENAME, "");
  EXPECT_EQ(h.FILENAME[0], 0);
  EXPECT_EQ(h.FILENAME[1], ' ');
}

TEST(FileHeader, SignatureIsCaseSensitive) {
  FILEHEADER h = sample_header();
  h.SIGNATURE = {'V', 'Y', 'V', 'Y'};
  EXPECT_FALSE(has_valid_signature(h));
}

struct StepCase {
  std::int64_t pos, step;
  std::int32_t comp;
  std::optional<std::int64_t> next;
};

TEST(FileHeader, WalkStepMovesPastTheHeaderOrReportsDamage) {
  const StepCase cases[] = {
      {0, 122, 0, 122},                    // an empty stored entry
      {0, 122, 505, 627},                  // ordinary
      {1000, 200, 10, 1210},               // a larger stated header size
      {0, 0, 122, 122},                    // header size 0 but the data moves it on
      {0, 122, -1, std::nullopt},          // negative size would re-read the header
      {0, 0, 0, std::nullopt},             // no movement at all: would loop for ever
      {500, 10, 0, std::nullopt},          // lands inside the header just read
      {0, 122, INT32_MAX, std::nullopt},   // leaves the 32-bit range
      {INT32_MAX - 200, 122, 0, INT32_MAX - 78},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_header_position(c.pos, c.step, c.comp), c.next)
        << "pos " << c.pos << " step " << c.step << " comp " << c.comp;
  }
}

}  // namespace
}  // namespace vyko
