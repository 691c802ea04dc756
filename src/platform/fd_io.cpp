/*
 * Moves bytes between descriptors and memory, retrying calls that a signal interrupted. Except for
 * fd_read_once, the transfers loop until all n bytes are moved or no more can be, and return -1
 * only when an error came before the first byte. Console text is flushed first, save where a
 * caller picks a variant without it. A write stopped by a full disk leaves its reason in a
 * per-thread variable for take_short_write_reason.
 */
#include "platform/fd_io.h"

#include <cerrno>
#include <cstdio>

#include "platform/host.h"
#include "platform/text_output.h"

namespace vyko::platform {
namespace {
thread_local int g_short_write_errno =
    0;  // ENOSPC or EFBIG: why this thread's last short write stopped
}

long fd_read(int fd, void* buf, std::size_t n) {
  flush_text();
  return fd_read_plain(fd, buf, n);
}

long fd_read_plain(int fd, void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  // Keep reading until n bytes or the end, so a pipe or a slow device does not look
  // like a short file.
  while (done < n) {
    const ssize_t r = os().read(fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Bytes already read win over the error: 60 of 100 read and then EIO returns 60, and the
      // caller sees a short read.
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

// Returns what one successful read delivers, even if less than n; only EINTR leads to another try.
long fd_read_once(int fd, void* buf, std::size_t n, bool flush) {
  if (flush) flush_text();
  for (;;) {
    const ssize_t r = os().read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

long fd_write(int fd, const void* buf, std::size_t n) {
  flush_text();
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = os().write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      // Not a failure to the caller: if 200 of 512 bytes fit, 200 is returned, and 0 rather than
      // -1 if none did.
      if (errno == ENOSPC || errno == EFBIG) {  // full disk: a short write
        g_short_write_errno = errno;
        break;
      }
      return done > 0 ? static_cast<long>(done) : -1;
    }
    // Without this, a write that takes nothing would loop forever.
    if (w == 0) break;
    done += static_cast<std::size_t>(w);
  }
  return static_cast<long>(done);
}

long fd_pread(int fd, void* buf, std::size_t n, std::int64_t pos) {
  flush_text();
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    // Each round reads at pos + done, since pread leaves the descriptor's own offset where it was.
    const ssize_t r = os().pread(fd, p + done, n - done, static_cast<off_t>(pos) + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

long fd_pwrite(int fd, const void* buf, std::size_t n, std::int64_t pos) {
  flush_text();
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = os().pwrite(fd, p + done, n - done, static_cast<off_t>(pos) + done);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG) {  // full disk: a short write
        g_short_write_errno = errno;
        break;
      }
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (w == 0) break;
    done += static_cast<std::size_t>(w);
  }
  return static_cast<long>(done);
}

// Reading the reason clears it, and a later successful write does not, so ask right after the
// short write and on the same thread.
std::string take_short_write_reason() {
  const int e = g_short_write_errno;
  g_short_write_errno = 0;
  if (e == ENOSPC) return "the disk is full";
  if (e == EFBIG) return "the file-size limit is reached";
  return "";
}

bool fd_seek(int fd, std::int64_t pos) {
  flush_text();
  if (pos < 0) return false;
  return os().lseek(fd, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
}

}  // namespace vyko::platform
