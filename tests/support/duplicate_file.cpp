/*
 * Points `copy` at the file `of` has open, through its own descriptor that shares the file
 * position; failures become the I/O result, and one already pending makes the call do nothing.
 */
#include "support/duplicate_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/io_result.h"

namespace vyko::test {

void duplicate_file(platform::FileVar& copy, const platform::FileVar& of) {
  if (platform::io_result_pending()) return;
  if (copy.fd >= 0) ::close(copy.fd);
  copy = platform::FileVar{};
  copy.path = of.path;
  if (of.fd < 0) {
    platform::set_io_result(platform::kIoFileNotOpen);
    return;
  }
  // Starting at 3 keeps the duplicate off the standard streams' numbers.
  const int fd = ::fcntl(of.fd, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    platform::set_io_result(platform::dos_error_of_failure(errno));
    return;
  }
  copy.fd = fd;
}

}  // namespace vyko::test
