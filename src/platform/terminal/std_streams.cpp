#include "platform/terminal/std_streams.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/host/host.h"

namespace vyko::platform {

void open_closed_std_streams() {
  // In ascending order, so that the lowest free descriptor an open takes is the one closed.
  for (int fd = 0; fd <= 2; ++fd) {
    if (os().fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) continue;
    const int got = os().open("/dev/null", O_RDWR | O_NOCTTY, 0);
    if (got >= 0 && got != fd) (void)os().close(got);  // taken by someone else: never ours
  }
}

}  // namespace vyko::platform
