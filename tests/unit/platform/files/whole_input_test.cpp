/*
 * Checks reading an entire input into a string, from a regular file, a FIFO or standard input. The
 * outcome comes back as an IoFailure with result 0 for success, and the tests also check that the
 * file reads leave nothing pending in the shared I/O result.
 */
#include "platform/files/whole_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "unit/platform/platform_fixture.h"
#include "unit/platform/stdin_swap.h"

namespace vyko::platform {
namespace {

using WholeInput = PlatformTest;

TEST_F(WholeInput, FilesAndFifosAreReadToTheirEnd) {
  std::string big(200000, 'x');
  // Zero bytes throughout a large file would expose a read that stops at a NUL or after one
  // buffer.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = '\0';
  write("List.txt", big);
  std::string out = "left over";
  EXPECT_EQ(read_whole_file("list.TXT", out).result, 0);  // found as every name is
  EXPECT_TRUE(out == big);
  write("empty", "");
  EXPECT_EQ(read_whole_file("empty", out).result, 0);
  EXPECT_EQ(out, "");

  // A FIFO, as a shell's <(...) gives one: read once its writer has opened it.
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread
  // while this one reads.
  std::thread writer([&] {
    const int fd = ::open(path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "a\nb\n", 4), 4);
    ::close(fd);
  });
  EXPECT_EQ(read_whole_file("fifo", out).result, 0);
  writer.join();
  EXPECT_EQ(out, "a\nb\n");
  EXPECT_EQ(take_io_result(), 0);
}

TEST_F(WholeInput, FailuresAreTheirDosErrors) {
  std::string out;
  IoFailure f = read_whole_file("none.txt", out);
  EXPECT_EQ(f.result, kDosFileNotFound);
  EXPECT_EQ(reason_of(f), "no such file or directory");
  EXPECT_EQ(read_whole_file("nodir/none.txt", out).result, kDosPathNotFound);
  ASSERT_EQ(::mkdir("dir", 0777), 0);
  f = read_whole_file("dir", out);
  EXPECT_EQ(f.result, kDosAccessDenied);
  EXPECT_EQ(reason_of(f), "is a directory");
  EXPECT_EQ(take_io_result(), 0);
}

TEST_F(WholeInput, StandardInputToItsEnd) {
  // The length is passed because a string built from the bare literal would end at the first NUL,
  // after "one".
  write("in", std::string("one\0two\0", 8));
  const int fd = ::open("in", O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string out;
  {
    const test::StdinSwap swap(fd);
    EXPECT_EQ(read_standard_input(out).result, 0);
  }
  ::close(fd);
  EXPECT_EQ(out, std::string("one\0two\0", 8));
}

}  // namespace
}  // namespace vyko::platform
