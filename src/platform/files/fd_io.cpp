#include "platform/files/fd_io.h"

#include <cerrno>
#include <cstdio>

#include "platform/files/host_cache.h"
#include "platform/files/io_result.h"
#include "platform/host/host.h"
#include "platform/text/text_output.h"

namespace vyko::platform {
namespace {
// This thread's last failed descriptor transfer since the last look: the host's errno
// (ENOSPC or EFBIG for a write that a full disk cut short), 0 for none, and its descriptor.
thread_local TransferFailure g_failed;

void note_failure(int fd) {
  g_failed = {fd, errno};
}

// Reads with `call(p, n, done)` (one host read of n bytes at offset `done` into p) until
// `n` bytes or the end, so that a pipe or a slow device does not look like a short file.
template <typename Call>
long read_fully(int fd, void* buf, std::size_t n, Call call) {
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = call(p + done, n - done, done);
    if (r < 0) {
      if (errno == EINTR) continue;
      note_failure(fd);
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
long write_fully(int fd, const void* buf, std::size_t n, Call call) {
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = call(p + done, n - done, done);
    if (w < 0) {
      if (errno == EINTR) continue;
      note_failure(fd);
      if (errno == ENOSPC || errno == EFBIG) break;  // full disk: a short write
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
  return read_fully(fd, buf, n,
                    [fd](char* p, std::size_t k, std::size_t) { return os().read(fd, p, k); });
}

long fd_read_once(int fd, void* buf, std::size_t n, bool flush) {
  if (flush) flush_text_before_io();
  for (;;) {
    const ssize_t r = os().read(fd, buf, n);
    if (r < 0 && errno != EINTR) note_failure(fd);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

long fd_write(int fd, const void* buf, std::size_t n) {
  flush_text_before_io();
  return write_fully(
      fd, buf, n, [fd](const char* p, std::size_t k, std::size_t) { return os().write(fd, p, k); });
}

long fd_pread(int fd, void* buf, std::size_t n, std::int64_t pos) {
  flush_text_before_io();
  if (const long got = detail::read_from_window(fd, buf, n, pos); got != detail::kNotServed) {
    if (got < 0) note_failure(fd);
    return got;
  }
  return fd_pread_plain(fd, buf, n, pos);
}

long fd_pread_plain(int fd, void* buf, std::size_t n, std::int64_t pos) {
  return read_fully(fd, buf, n, [fd, pos](char* p, std::size_t k, std::size_t done) {
    return os().pread(fd, p, k, static_cast<off_t>(pos) + static_cast<off_t>(done));
  });
}

long fd_pwrite(int fd, const void* buf, std::size_t n, std::int64_t pos) {
  flush_text_before_io();
  return write_fully(fd, buf, n, [fd, pos](const char* p, std::size_t k, std::size_t done) {
    return os().pwrite(fd, p, k, static_cast<off_t>(pos) + static_cast<off_t>(done));
  });
}

TransferFailure take_transfer_failure() {
  const TransferFailure f = g_failed;
  g_failed = {};
  return f;
}

int take_transfer_errno() {
  return take_transfer_failure().host_errno;
}

std::string take_short_write_reason() {
  const int e = take_transfer_errno();
  return e == ENOSPC || e == EFBIG ? errno_words(e) : "";
}

bool fd_seek(int fd, std::int64_t pos) {
  flush_text_before_io();
  if (pos < 0) return false;
  if (os().lseek(fd, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos)) return true;
  note_failure(fd);
  return false;
}

}  // namespace vyko::platform
