#include "platform/files/helper_threads.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/files/host_files.h"
#include "platform/host/host.h"

namespace vyko::platform {
std::optional<HelperFile> helper_open(const std::string& host_path) {
  // A process short of descriptors gives them to the command: the helper leaves the file.
  if (!detail::helper_may_open()) return std::nullopt;
  // Non-blocking, so that a file swapped for a FIFO cannot hang the helper.
  const int fd = os().open(host_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    detail::helper_gave_back(errno == EMFILE);
    return std::nullopt;
  }
  const std::optional<ContentIdentity> status = helper_identity(fd);
  if (!status) {
    helper_close(fd);
    return std::nullopt;
  }
  return HelperFile{fd, *status};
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

std::uint16_t helper_attributes(int fd, const ContentIdentity& status) {
  struct stat st {};
  st.st_mode = static_cast<mode_t>(status.mode);
  return static_cast<std::uint16_t>(detail::dos_attr_of_mode(st) | detail::read_dos_xattr_of(fd));
}

bool status_shows_changes(std::uint64_t dev, const std::string& host_path) {
  return detail::on_local_disk(dev, -1, host_path.c_str());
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
