// COMPRESSONEFILE called directly: the results it hands back to its caller, and what it
// leaves in the archive and the program-wide state.
#include <gtest/gtest.h>

#include <string>

#include "archive/file_header.h"
#include "commands/add/add.h"
#include "commands/shared/program_state.h"
#include "support/archive_builder.h"
#include "support/captured_output.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

// Runs COMPRESSONEFILE on small files in a temporary directory and checks its return value, the
// archive's bytes and the globals it shares with its caller. The program-wide state is reset
// before and after each test, so a FORCECOPY or RETURNR left by one cannot reach the next. Headers
// are decoded from the archive file itself, read anew at each call.
class AddOneFile : public testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    dir_ = real_dir(tmp_) + "/";
    arc_ = dir_ + "ARC.VY";
  }
  void TearDown() override { reset_program_state(); }

  FILEHEADER header_at(std::size_t pos) const {
    const std::string b = read_file(arc_);
    EXPECT_GE(b.size(), pos + kHeaderBytes);
    return decode_header(reinterpret_cast<const std::uint8_t*>(b.data() + pos));
  }

  TempDir tmp_;
  std::string dir_;
  std::string arc_;
  CapturedOutput out_;
};

TEST_F(AddOneFile, MissingInputReturnsItsErrorNumberAndLeavesNoNewArchive) {
  EXPECT_EQ(COMPRESSONEFILE("NOFILE.TXT", arc_, dir_, 0), 2);
  EXPECT_FALSE(tmp_.exists("ARC.VY"));
  EXPECT_EQ(out_.text(), "");

  // The second half needs an archive that already holds an entry: a failed add must leave its
  // bytes as they were.
  tmp_.write("A.TXT", "abab");
  ASSERT_EQ(COMPRESSONEFILE("A.TXT", arc_, dir_, 0), 0);
  const std::string before = read_file(arc_);
  EXPECT_EQ(COMPRESSONEFILE("NOFILE.TXT", arc_, dir_, 0), 2);
  EXPECT_EQ(read_file(arc_), before);
}

TEST_F(AddOneFile, ArchiveWithoutTheSignatureReturns999AndIsNotWritten) {
  tmp_.write("A.TXT", "abab");
  // Differs from the valid signature VYvy only in the case of its last letter, so the comparison
  // has to be exact.
  tmp_.write("ARC.VY", "VYvY and more");
  EXPECT_EQ(COMPRESSONEFILE("A.TXT", arc_, dir_, 0), 999);
  EXPECT_EQ(read_file(arc_), "VYvY and more");
  EXPECT_EQ(out_.text(), "");
}

TEST_F(AddOneFile, UserInfoGoesIntoTheHeader) {
  tmp_.write("A.TXT", "abab");
  ASSERT_EQ(COMPRESSONEFILE("A.TXT", arc_, dir_, 0xBEEF), 0);
  EXPECT_EQ(header_at(0).USERINFO, 0xBEEF);
}

// The caller decides FORCECOPY from the extension; the first byte alone confirms it.
TEST_F(AddOneFile, ForcedStoreNeedsItsFirstByte) {
  struct Case {
    std::string content;
    bool stored;
  };
  // A run of 200 equal letters compresses well, so a stored entry here comes from the forced copy
  // and not from a lack of gain.
  const Case cases[] = {{"\x1a" + std::string(200, 'a'), true},
                        {"Z" + std::string(200, 'a'), true},
                        {"z" + std::string(200, 'a'), false}};
  std::size_t pos = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 1));
    tmp_.write("PLAIN.DAT", c.content);
    // Set again for each case, because the call clears it when the first byte does not confirm it.
    FORCECOPY = true;
    ASSERT_EQ(COMPRESSONEFILE("PLAIN.DAT", arc_, dir_, 0), 0);
    EXPECT_EQ(FORCECOPY, c.stored);
    const FILEHEADER h = header_at(pos);
    EXPECT_EQ(h.COMPRESSTYPE, c.stored ? UNCOMPRESSED : COMPRESSED);
    // The CRC is that of the original content, whether the entry is stored or compressed.
    EXPECT_EQ(h.FILECRC, crc16_xmodem(c.content));
    EXPECT_EQ(RETURNR.FILECRC, h.FILECRC);
    EXPECT_EQ(RETURNR.FILESIZE, h.COMPFILESIZE);
    // The adds append to one archive: the first entry is stored, so the second header lies at 122
    // + 201 = 323.
    pos += kHeaderBytes + static_cast<std::size_t>(h.COMPFILESIZE);
  }
  EXPECT_EQ(read_file(arc_).size(), pos);
}

}  // namespace
}  // namespace vyko::test
