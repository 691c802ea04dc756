#include "platform/helper_threads.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/host.h"
#include "platform/host_files.h"

namespace vyko::platform {
int helper_open(const std::string& host_path) {
  // A process short of descriptors gives them to the command: the helper leaves the file.
  if (!detail::helper_may_open()) return -1;
  // Non-blocking, so that a file swapped for a FIFO cannot hang the helper.
  const int fd = os().open(host_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    detail::helper_gave_back(errno == EMFILE);
    return -1;
  }
  struct stat st;
  if (os().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    helper_close(fd);
    return -1;
  }
  return fd;
}

void helper_close(int fd) {
  if (fd < 0) return;
  (void)os().close(fd);
  detail::helper_gave_back();
}

std::optional<ContentIdentity> helper_identity(int fd) {
  const std::int64_t seen_at = detail::coarse_now();  // before the stat()
  struct stat st;
  if (os().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A change within the clock tick of the last one could leave the change time as it is.
  if (!detail::stamp_settled(st.st_ctim, seen_at)) return std::nullopt;
  return detail::content_identity_of(st);
}

bool status_is_trusted(const ContentIdentity& status, int fd) {
  return fd >= 0 && S_ISREG(status.mode) && detail::on_local_disk(status.dev, fd, nullptr);
}

void with_signals_blocked(const std::function<void()>& start) {
  sigset_t all;
  sigfillset(&all);
  struct Restore {
    sigset_t old;
    bool blocked;
    ~Restore() {
      if (blocked) (void)os().thread_sigmask(SIG_SETMASK, &old, nullptr);
    }
  } restore{};
  restore.blocked = os().thread_sigmask(SIG_BLOCK, &all, &restore.old) == 0;
  start();
}

unsigned helper_thread_count() {
  if (const char* text = os().getenv("VYKO_THREADS"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end == '\0' && n >= 0) return static_cast<unsigned>(std::min<long>(n, 16));
  }
  return std::min(os().processors(), 5u) - 1;
}

}  // namespace vyko::platform
