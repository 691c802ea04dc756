/*
 * Checks how the file layer reports a failure: a DOS result number and a reason in words, held
 * together as one pending IoFailure. The tests leave a failure pending, either directly through
 * set_io_failure or by a call that has to fail, then take it with take_io_failure and compare its
 * number and the text from reason_of. Taking it also empties the slot, and the first failure wins,
 * so a case has to take its own before the next one acts. The errno_words test at the end needs no
 * files and no fixture.
 */
#include "platform/files/io_result.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/attributes.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "unit/platform/platform_fixture.h"

namespace vyko::platform {
namespace {

using IoResult = PlatformTest;

// The first failure stays pending with its reason; reading it clears both.
TEST_F(IoResult, TheFirstFailureStaysWithItsReason) {
  set_io_failure(kDosAccessDenied, EACCES);
  // Both the number and the errno differ from the first call, so replacing either half would show
  // in the checks below.
  set_io_failure(kDosReadFault, EIO);
  EXPECT_TRUE(io_result_pending());
  const IoFailure f = take_io_failure();
  EXPECT_EQ(f.result, kDosAccessDenied);
  EXPECT_EQ(reason_of(f), "permission denied");
  EXPECT_FALSE(io_result_pending());
  EXPECT_EQ(take_io_failure().result, 0);
  EXPECT_EQ(reason_of(IoFailure{}), "");
}

// What each failure of the file layer leaves, in words: the host's reason where it gave
// one, the layer's own where it refused itself, else what the DOS number means.
TEST_F(IoResult, EachFailureSaysWhy) {
  write("ro.txt", "old");
  ASSERT_EQ(::chmod(path("ro.txt").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(path("dir").c_str(), 0755), 0);
  write("plain.txt", "x");
  struct Case {
    const char* what;
    std::function<void()> act;
    std::uint16_t result;
    std::string reason;
  };
  // Shared by the cases that open a file and captured by reference, so it has to outlive the table
  // of lambdas.
  FileVar f;
  const std::vector<Case> cases = {
      {"a missing file",
       [&] {
         assign_file(f, path("none.txt"));
         open_existing(f);
       },
       kDosFileNotFound, "no such file or directory"},
      {"a read-only file opened to write",
       [&] {
         assign_file(f, path("ro.txt"));
         open_existing(f);
       },
       kDosAccessDenied, "it is read-only"},
      {"a read-only file created over",
       [&] {
         assign_file(f, path("ro.txt"));
         create_file(f);
       },
       kDosAccessDenied, "it is read-only"},
      {"a directory",
       [&] {
         assign_file(f, path("dir"));
         // Opened for reading, so the refusal comes from the name being a directory and not from a
         // wish to write.
         open_existing(f, kFileModeRead);
       },
       kDosAccessDenied, "is a directory"},
      {"a drive letter",
       [&] {
         assign_file(f, "X:A.TXT");
         open_existing(f);
       },
       kDosPathNotFound, "no such drive"},
      {"a closed file",
       [&] {
         FileVar closed;
         seek_file(closed, 0);
       },
       kIoFileNotOpen, "the file is not open"},
      {"a short read",
       [&] {
         assign_file(f, path("plain.txt"));
         open_existing(f, kFileModeRead);
         // plain.txt holds one byte and eight are asked for, so the read ends seven short.
         char buf[8];
         block_read(f, buf, sizeof buf);
       },
       kIoShortRead, "the file ends before the bytes asked for"},
      {"a directory to change to that is not there", [] { change_dir("nowhere"); },
       kDosPathNotFound, "no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    const IoFailure got = take_io_failure();
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(reason_of(got), c.reason);
    // The short-read case leaves f open. It is closed only after its failure was taken, and before
    // the next round.
    close_quietly(f);
  }
}

TEST(ErrnoWords, TheHostsTextInLowerCaseAndAFullDiskAsTheUserSeesIt) {
  EXPECT_EQ(errno_words(EACCES), "permission denied");
  EXPECT_EQ(errno_words(EROFS), "read-only file system");
  EXPECT_EQ(errno_words(EIO), "input/output error");
  // For ENOSPC and EFBIG the layer's own wording stands in place of the host's text.
  EXPECT_EQ(errno_words(ENOSPC), "the disk is full");
  EXPECT_EQ(errno_words(EFBIG), "the file-size limit is reached");
}

}  // namespace
}  // namespace vyko::platform
