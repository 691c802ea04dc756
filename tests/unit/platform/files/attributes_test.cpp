/*
 * Checks how DOS file attributes map onto a host file: read-only onto the write permission bits,
 * hidden and system onto an extended attribute named user.DOSATTRIB. The helpers read or set an
 * attribute word through a fresh FileVar on each call, and the tests compare that word with what
 * stat and getxattr see directly. Tests that need extended attributes probe for them and skip
 * where there are none. Failures are looked for both in dos_error and in the result that
 * take_io_result hands over.
 */
#include "platform/files/attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>

#include "unit/platform/platform_fixture.h"

namespace vyko::platform {
namespace {

using Attributes = PlatformTest;

std::uint16_t attr_of(const std::string& name) {
  FileVar f;
  assign_file(f, name);
  // No test expects this value, so a get_attributes that stored nothing shows up as a mismatch.
  std::uint16_t a = 0xFFFF;
  get_attributes(f, a);
  return a;
}

void set_attr(const std::string& name, std::uint16_t a) {
  FileVar f;
  assign_file(f, name);
  set_attributes(f, a);
}

mode_t mode_of(const char* name) {
  struct stat st;
  // A failed stat gives 07777, which no mode masked with 0777 can equal, so a missing file fails
  // the comparison.
  return ::stat(name, &st) == 0 ? st.st_mode & 0777 : 07777;
}

TEST_F(Attributes, ReadOnlyIsTheOwnerWriteBit) {
  write("file.txt", "x");
  ASSERT_EQ(::chmod("file.txt", 0664), 0);
  EXPECT_EQ(attr_of("FILE.TXT"), kAttrArchive);
  set_attr("FILE.TXT", kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(dos_error(), 0);
  EXPECT_EQ(mode_of("file.txt"), 0444u);  // every write bit goes
  EXPECT_EQ(attr_of("file.txt"), kAttrArchive | kAttrReadOnly);
  // The directory and volume bits are passed in but do not stick: the word reads back as archive
  // alone. Only 0200 is added to 0444, so the group write bit of the first 0664 stays lost.
  set_attr("file.txt", kAttrArchive | kAttrDirectory | kAttrVolume);
  EXPECT_EQ(mode_of("file.txt"), 0644u);  // the owner gets write back
  EXPECT_EQ(attr_of("file.txt"), kAttrArchive);
  EXPECT_EQ(take_io_result(), 0);
}

TEST_F(Attributes, HiddenAndSystemRoundTripThroughTheExtendedAttribute) {
  write("file.txt", "x");
  if (::setxattr("file.txt", "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "no extended attributes here";
  const std::uint16_t all = kAttrArchive | kAttrHidden | kAttrSystem | kAttrReadOnly;
  set_attr("file.txt", all);
  EXPECT_EQ(attr_of("file.txt"), all);
  char buf[16] = {};
  // The four characters are stored without a closing zero; the zeroed buffer supplies it for the
  // string comparison.
  EXPECT_EQ(::getxattr("file.txt", "user.DOSATTRIB", buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "0x27");
  set_attr("file.txt", kAttrArchive);
  EXPECT_EQ(attr_of("file.txt"), kAttrArchive);
  EXPECT_LT(::getxattr("file.txt", "user.DOSATTRIB", buf, sizeof buf), 0);
  ASSERT_EQ(::setxattr("file.txt", "user.DOSATTRIB", "\x03\x00\x00", 3, 0), 0);
  EXPECT_EQ(attr_of("file.txt"), kAttrArchive);  // a form not ours is ignored
}

// Attributes of a file this program creates, and of one whose attribute another program
// changes after it was read (the remembered value must not stand for it any more).
TEST_F(Attributes, FollowChangesOfCreatedAndRememberedFiles) {
  write("probe", "x");
  if (::setxattr("probe", "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "no extended attributes here";
  char buf[16] = {};
  FileVar f;
  assign_file(f, "new.txt");
  create_file(f);
  close_file(f);
  ASSERT_EQ(take_io_result(), 0);
  const int steps[] = {kAttrArchive, kAttrArchive | kAttrHidden, kAttrArchive,
                       kAttrArchive | kAttrSystem | kAttrReadOnly, kAttrArchive};
  for (const int step : steps) {
    const auto a = static_cast<std::uint16_t>(step);
    set_attributes(f, a);  // the same file variable, as the extract command does
    EXPECT_EQ(dos_error(), 0);
    EXPECT_EQ(attr_of("new.txt"), a);
    // Read-only does not count here, since the mode bits carry it; plain archive must leave no
    // extended attribute behind.
    const bool kept = (a & (kAttrHidden | kAttrSystem)) != 0;
    EXPECT_EQ(::getxattr("new.txt", "user.DOSATTRIB", buf, sizeof buf) > 0, kept) << a;
  }

  write("old.txt", "x");
  const struct timespec pause { 0, 50'000'000 };  // its change time becomes settled
  ::nanosleep(&pause, nullptr);
  EXPECT_EQ(attr_of("OLD.TXT"), kAttrArchive);
  // The stored value lacks the archive bit 0x20, yet the next read reports archive together with
  // hidden.
  ASSERT_EQ(::setxattr("old.txt", "user.DOSATTRIB", "0x02", 4, 0), 0);
  EXPECT_EQ(attr_of("OLD.TXT"), kAttrArchive | kAttrHidden);
  ASSERT_EQ(::removexattr("old.txt", "user.DOSATTRIB"), 0);
  EXPECT_EQ(attr_of("OLD.TXT"), kAttrArchive);
  EXPECT_EQ(take_io_result(), 0);
}

TEST_F(Attributes, FailuresSetStatusAndResult) {
  std::uint16_t a = 0;
  FileVar f;
  assign_file(f, "missing");
  get_attributes(f, a);
  EXPECT_EQ(dos_error(), kDosFileNotFound);
  EXPECT_EQ(take_io_result(), kDosFileNotFound);
  assign_file(f, "nodir/missing");
  set_attributes(f, kAttrArchive);
  EXPECT_EQ(dos_error(), kDosPathNotFound);
  EXPECT_EQ(take_io_result(), kDosPathNotFound);
  ASSERT_EQ(::mkdir("dir", 0777), 0);
  EXPECT_EQ(attr_of("DIR"), kAttrDirectory);
  // The success has replaced the path error left by the failed set_attributes above.
  EXPECT_EQ(dos_error(), 0);
}

}  // namespace
}  // namespace vyko::platform
