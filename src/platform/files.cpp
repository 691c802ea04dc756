#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd_io.h"
#include "platform/host_files.h"
#include "platform/io_result.h"
#include "platform/paths.h"
#include "platform/text_output.h"

namespace vyko::platform {
namespace {

void fail_errno(int err) {
  const std::uint16_t e = dos_error_of_errno(err);
  set_io_result(e != 0 ? e : DOS_GENERAL_FAILURE);
}

// True when the operation may go on: no result pending and the file open (else 103).
// The console text written so far goes out first, as before any other I/O.
bool ready(const FileVar& f) {
  flush_text();
  if (io_result_pending()) return false;
  if (f.fd < 0) {
    set_io_result(IO_FILE_NOT_OPEN);
    return false;
  }
  return true;
}

void drop(FileVar& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
}

bool writes(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY;
}

// Read-only in the DOS view: no owner write permission. DOS refuses to write such a file
// whoever asks, so the refusal does not depend on running as root.
bool read_only(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// Opens a regular file only: the open does not block (a FIFO without a writer, a
// device), and anything that is not a regular file fails as access denied.
void open_regular(FileVar& f, const std::string& host, int flags) {
  const int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    set_io_result(detail::dos_error_of_path(errno, host));
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writes(flags) && read_only(st))) {
    ::close(fd);
    set_io_result(DOS_ACCESS_DENIED);
    return;
  }
  // Reads and writes block as usual from here. The program sets no other status flag, so
  // all of them can be cleared at once.
  if (::fcntl(fd, F_SETFL, 0) != 0) {
    fail_errno(errno);
    ::close(fd);
    return;
  }
  f.fd = fd;
}

// The host name for an open or create, or empty after leaving a result (a drive letter
// names a drive that does not exist here).
std::string host_name_of(const FileVar& f) {
  if (detail::has_drive_letter(f.path)) {
    set_io_result(DOS_PATH_NOT_FOUND);
    return {};
  }
  return detail::resolve_host_path(f.path);
}

}  // namespace

void assign_file(FileVar& f, std::string path) {
  flush_text();
  drop(f);  // a file variable bound anew forgets (and releases) its old file
  f.path = std::move(path);
}

void open_existing(FileVar& f, int mode) {
  flush_text();
  if (io_result_pending()) return;
  drop(f);
  const std::string host = host_name_of(f);
  if (io_result_pending()) return;
  const int access = mode == FILEMODE_READ ? O_RDONLY : (mode == 1 ? O_WRONLY : O_RDWR);
  open_regular(f, host, access);
}

void create_file(FileVar& f, bool replace_link) {
  flush_text();
  if (io_result_pending()) return;
  drop(f);
  const std::string host = host_name_of(f);
  if (io_result_pending()) return;
  int flags = O_RDWR | O_CREAT | O_TRUNC;
  struct stat st;
  bool existed = ::lstat(host.c_str(), &st) == 0;
  if (existed && S_ISLNK(st.st_mode)) {
    if (replace_link) {
      if (::unlink(host.c_str()) != 0) {
        fail_errno(errno);
        return;
      }
      detail::note_name_removed(host);
      existed = false;
    } else {
      existed = ::stat(host.c_str(), &st) == 0;  // what the link leads to is opened
    }
  }
  if (replace_link) flags |= O_NOFOLLOW;  // a link put back in the meantime fails
  if (existed && S_ISREG(st.st_mode) && read_only(st)) {
    set_io_result(DOS_ACCESS_DENIED);  // checked before O_TRUNC could empty it
    return;
  }
  open_regular(f, host, flags);
  if (!existed && f.fd >= 0) detail::note_name_created(host);
}

void block_read(FileVar& f, void* buf, std::size_t n, std::size_t* count) {
  if (count) *count = 0;
  if (!ready(f)) return;
  const long r = fd_read(f.fd, buf, n);
  if (r < 0) {
    fail_errno(errno);
    return;
  }
  const auto got = static_cast<std::size_t>(r);
  if (count) {
    *count = got;
  } else if (got != n) {
    set_io_result(IO_SHORT_READ);
  }
}

void block_write(FileVar& f, const void* buf, std::size_t n, std::size_t* count) {
  if (count) *count = 0;
  if (!ready(f)) return;
  const long w = fd_write(f.fd, buf, n);
  if (w < 0) {
    fail_errno(errno);
    return;
  }
  const auto put = static_cast<std::size_t>(w);
  if (count) {
    *count = put;
  } else if (put != n) {
    set_io_result(IO_SHORT_WRITE);
  }
}

void seek_file(FileVar& f, std::int64_t pos) {
  if (!ready(f)) return;
  if (pos < 0) {
    set_io_result(DOS_GENERAL_FAILURE);
    return;
  }
  if (::lseek(f.fd, static_cast<off_t>(pos), SEEK_SET) < 0) fail_errno(errno);
}

std::int64_t file_size(FileVar& f) {
  if (!ready(f)) return 0;
  struct stat st;
  if (::fstat(f.fd, &st) != 0) {
    fail_errno(errno);
    return 0;
  }
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t file_pos(FileVar& f) {
  if (!ready(f)) return 0;
  const off_t p = ::lseek(f.fd, 0, SEEK_CUR);
  if (p < 0) {
    fail_errno(errno);
    return 0;
  }
  return static_cast<std::int64_t>(p);
}

bool at_eof(FileVar& f) {
  if (!ready(f)) return true;
  const std::int64_t pos = file_pos(f);
  const std::int64_t size = file_size(f);
  return io_result_pending() || pos >= size;
}

void truncate_here(FileVar& f) {
  if (!ready(f)) return;
  const off_t p = ::lseek(f.fd, 0, SEEK_CUR);
  if (p < 0 || ::ftruncate(f.fd, p) != 0) fail_errno(errno);
}

void close_file(FileVar& f) {
  if (!ready(f)) return;
  const int r = ::close(f.fd);
  const int err = errno;
  f.fd = -1;
  if (r != 0 && err != EINTR) fail_errno(err);
}

int file_handle(const FileVar& f) {
  return f.fd;
}

std::string resolve_existing(const std::string& path) {
  flush_text();
  return detail::resolve_host_path(path);
}

bool same_file(const std::string& a, const std::string& b) {
  flush_text();
  // A name that exists as spelled needs no lookup.
  const auto stat_of = [](const std::string& name, struct stat& st) {
    const std::string p = to_host_separators(name);
    if (::stat(p.c_str(), &st) == 0) return true;
    const std::string host = detail::resolve_host_path(p);
    return host != p && ::stat(host.c_str(), &st) == 0;
  };
  struct stat sa, sb;
  if (!stat_of(a, sa) || !stat_of(b, sb)) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_symlink(const std::string& path) {
  flush_text();
  const std::string p = to_host_separators(path);
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0) return S_ISLNK(st.st_mode);
  const std::string host = detail::resolve_host_path(p);
  return host != p && ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool remove_file(const std::string& path) {
  flush_text();
  const std::string host = detail::resolve_host_path(path);
  if (::unlink(host.c_str()) != 0) return false;
  detail::note_name_removed(host);
  return true;
}

}  // namespace vyko::platform
