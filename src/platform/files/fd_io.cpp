#include "platform/files/fd_io.h"

#include <cerrno>
#include <cstdio>

#include "platform/files/host_cache.h"
#include "platform/host/host.h"
#include "platform/text/text_output.h"

namespace vyko::platform {
namespace {
thread_local int g_short_write_errno =
    0;  // ENOSPC or EFBIG: why this thread's last short write stopped

// Reads with `call(p, n, done)` (one host read of n bytes at offset `done` into p) until
// `n` bytes or the end, so that a pipe or a slow device does not look like a short file.
template <typename Call>
long read_fully(void* buf, std::size_t n, Call call) {
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = call(p + done, n - done, done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

// Writes with `call` until `n` bytes are written; a full disk (ENOSPC, EFBIG) ends it as a
// short write, its reason kept for take_short_write_reason.
template <typename Call>
long write_fully(const void* buf, std::size_t n, Call call) {
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = call(p + done, n - done, done);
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
}  // namespace

long fd_read(int fd, void* buf, std::size_t n) {
  flush_text_before_io();
  return fd_read_plain(fd, buf, n);
}

long fd_read_plain(int fd, void* buf, std::size_t n) {
  return read_fully(buf, n,
                    [fd](char* p, std::size_t k, std::size_t) { return os().read(fd, p, k); });
}

long fd_read_once(int fd, void* buf, std::size_t n, bool flush) {
  if (flush) flush_text_before_io();
  for (;;) {
    const ssize_t r = os().read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

long fd_write(int fd, const void* buf, std::size_t n) {
  flush_text_before_io();
  return write_fully(
      buf, n, [fd](const char* p, std::size_t k, std::size_t) { return os().write(fd, p, k); });
}

long fd_pread(int fd, void* buf, std::size_t n, std::int64_t pos) {
  flush_text_before_io();
  if (const long got = detail::read_from_window(fd, buf, n, pos); got != detail::kNotServed) {
    return got;
  }
  return fd_pread_plain(fd, buf, n, pos);
}

long fd_pread_plain(int fd, void* buf, std::size_t n, std::int64_t pos) {
  return read_fully(buf, n, [fd, pos](char* p, std::size_t k, std::size_t done) {
    return os().pread(fd, p, k, static_cast<off_t>(pos) + static_cast<off_t>(done));
  });
}

long fd_pwrite(int fd, const void* buf, std::size_t n, std::int64_t pos) {
  flush_text_before_io();
  return write_fully(buf, n, [fd, pos](const char* p, std::size_t k, std::size_t done) {
    return os().pwrite(fd, p, k, static_cast<off_t>(pos) + static_cast<off_t>(done));
  });
}

std::string take_short_write_reason() {
  const int e = g_short_write_errno;
  g_short_write_errno = 0;
  if (e == ENOSPC) return "the disk is full";
  if (e == EFBIG) return "the file-size limit is reached";
  return "";
}

bool fd_seek(int fd, std::int64_t pos) {
  flush_text_before_io();
  if (pos < 0) return false;
  return os().lseek(fd, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
}

}  // namespace vyko::platform
