#include "platform/helper_threads.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/fault_injection.h"
#include "platform/host_files.h"

namespace vyko::platform {
namespace {

ContentIdentity identity_from(const struct stat& st) {
  ContentIdentity id;
  id.dev = static_cast<std::uint64_t>(st.st_dev);
  id.ino = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  id.ctime_sec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  id.ctime_nsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return id;
}

unsigned usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

}  // namespace

int helper_open(const std::string& host_path) {
  // Non-blocking, so that a file swapped for a FIFO cannot hang the helper.
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void helper_close(int fd) {
  if (fd >= 0) (void)::close(fd);
}

std::optional<ContentIdentity> helper_identity(int fd) {
  const std::int64_t seen_at = detail::coarse_now();  // before the stat()
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A change within the clock tick of the last one could leave the change time as it is.
  if (!detail::stamp_settled(st.st_ctim, seen_at)) return std::nullopt;
  return identity_from(st);
}

std::optional<ContentIdentity> trusted_identity(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (!detail::on_local_disk(static_cast<std::uint64_t>(st.st_dev), fd, nullptr)) {
    return std::nullopt;
  }
  return identity_from(st);
}

void block_signals_in_this_thread() {
  sigset_t all;
  sigfillset(&all);
  (void)::pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

unsigned helper_thread_count() {
  if (fault_injection_armed()) return 0;
  if (const char* text = std::getenv("VYKO_THREADS"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end == '\0' && n >= 0) return static_cast<unsigned>(std::min<long>(n, 16));
  }
  return std::min(usable_processors(), 5u) - 1;
}

}  // namespace vyko::platform
