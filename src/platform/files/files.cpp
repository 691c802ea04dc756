#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/files/fd_io.h"
#include "platform/files/host_files.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/host/host.h"
#include "platform/text/text_output.h"

namespace vyko::platform {
namespace {

using detail::adopt_new_file;
using detail::book;
using detail::create_new;
using detail::host_name_of;
using detail::identity_of;
using detail::with_room;

void fail_errno(int err) {
  set_io_failure(dos_error_of_failure(err), err);
}

// The layer's own words for the refusals it makes where the host would not.
constexpr const char* kReadOnly = "it is read-only";
constexpr const char* kNotRegular = "not a regular file";

// True when the operation may go on: no result pending and the file open (else 103).
// The console text written so far goes out first, as before any other I/O.
bool ready(const FileVar& f) {
  flush_text_before_io();
  if (io_result_pending()) return false;
  if (f.fd < 0) {
    set_io_result(kIoFileNotOpen);
    return false;
  }
  return true;
}

// ready(), for a transfer or seek at `pos`: a position before the start is a general failure.
bool ready_at(const FileVar& f, std::int64_t pos) {
  if (!ready(f)) return false;
  if (pos < 0) {
    set_io_result(kDosGeneralFailure);
    return false;
  }
  return true;
}

// What a read or write of n bytes that moved `done` of them (-1: it failed, errno says why)
// leaves: the count when the caller asked for it (then a short transfer is no error), else
// `short_result` for a short one.
// A short count that the caller takes leaves its reason (a full disk) for
// take_short_write_reason; otherwise the reason goes with the result.
void settle_transfer(long done, std::size_t n, std::size_t* count, std::uint16_t short_result) {
  if (done < 0) {
    const int err = errno;
    (void)take_transfer_errno();
    return fail_errno(err);
  }
  if (count != nullptr) {
    *count = static_cast<std::size_t>(done);
  } else if (static_cast<std::size_t>(done) != n) {
    set_io_failure(short_result, take_transfer_errno());
  }
}

void drop(FileVar& f) {
  detail::drop_read_window(f.fd);
  if (f.fd >= 0) os().close(f.fd);
  f.fd = -1;
  book(f).no_dos_xattr = false;
  book(f).opened.reset();
}

bool writes(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY;
}

// Read-only in the DOS view: no owner write permission. DOS refuses to write such a file
// whoever asks, so the refusal does not depend on running as root.
bool read_only(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

int open_nonblocking(const std::string& host, int flags) {
  return with_room(
      [&] { return os().open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666); });
}

// Takes the descriptor `fd` just opened on `host` into `f` when it is a regular file (one
// to be written must not be read-only); anything else fails as access denied.
void take_regular(FileVar& f, int fd, const std::string& host, int flags) {
  struct stat st;
  if (os().fstat(fd, &st) != 0) {
    fail_errno(errno);
    os().close(fd);
    return;
  }
  if (!S_ISREG(st.st_mode) || (writes(flags) && read_only(st))) {
    os().close(fd);
    const bool dir = S_ISDIR(st.st_mode);
    set_io_failure(kDosAccessDenied, dir ? EISDIR : 0,
                   dir ? nullptr : (S_ISREG(st.st_mode) ? kReadOnly : kNotRegular));
    return;
  }
  // Reads and writes block as usual from here. The program sets no other status flag, so
  // all of them can be cleared at once. Local disk file systems ignore O_NONBLOCK on a
  // regular file's reads and writes (as the helpers' reads rely on too): there it stays.
  if (!detail::on_local_disk(static_cast<std::uint64_t>(st.st_dev), fd, nullptr) &&
      os().fcntl(fd, F_SETFL, 0) != 0) {
    fail_errno(errno);
    os().close(fd);
    return;
  }
  f.fd = fd;
  book(f).host = host;
  book(f).id = identity_of(st);
  book(f).opened = detail::content_identity_of(st);
}

// Opens a regular file only: the open does not block (a FIFO without a writer, a
// device), and anything that is not a regular file fails as access denied.
void open_regular(FileVar& f, const std::string& host, int flags) {
  const int fd = open_nonblocking(host, flags);
  if (fd < 0) {
    const int err = errno;
    set_io_failure(detail::dos_error_of_path(err, host), err);
    return;
  }
  take_regular(f, fd, host, flags);
}

}  // namespace

detail::FileBook& detail::book(FileVar& f) {
  return f.book_;
}

const detail::FileBook& detail::book(const FileVar& f) {
  return f.book_;
}

// Takes the new file `fd` just made for `host` into `f`; false (access denied, `fd` closed)
// when the umask made it read-only or its status cannot be read.
bool detail::adopt_new_file(FileVar& f, int fd, const std::string& host) {
  struct stat st;
  if (os().fstat(fd, &st) != 0 || read_only(st)) {
    const int err = read_only(st) ? 0 : errno;
    os().close(fd);
    set_io_failure(kDosAccessDenied, err,
                   err == 0 ? "the umask makes new files read-only" : nullptr);
    return false;
  }
  f.fd = fd;
  book(f).host = host;
  book(f).id = identity_of(st);
  book(f).no_dos_xattr = true;
  return true;
}

// Creates `host` when no file of that name exists, with no lookup before: an exclusive
// create fails on any existing name (a link too). True when it decided the outcome.
bool detail::create_new(FileVar& f, const std::string& host) {
  const int fd = with_room([&] {
    return os().open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  });
  if (fd < 0) return false;  // exists, or fails the same way when opened the usual way
  if (detail::adopt_new_file(f, fd, host)) detail::note_name_created(host);
  return true;
}

// The host name for an open or create, or empty after leaving a result (a drive letter
// names a drive that does not exist here).
std::string detail::host_name_of(const FileVar& f) {
  if (book(f).exact_name) return f.path;
  if (detail::has_drive_letter(f.path)) {
    set_io_failure(kDosPathNotFound, 0, "no such drive");
    return {};
  }
  return detail::resolve_host_path(f.path);
}

void assign_file(FileVar& f, std::string path, NameReading reading) {
  flush_text_before_io();
  drop(f);  // a file variable bound anew forgets (and releases) its old file
  f.path = std::move(path);
  book(f).exact_name = reading == NameReading::exact;
}

void open_existing(FileVar& f, int mode) {
  flush_text_before_io();
  if (io_result_pending()) return;
  drop(f);
  const int access = mode == kFileModeRead ? O_RDONLY : (mode == 1 ? O_WRONLY : O_RDWR);
  if (book(f).exact_name) return open_regular(f, f.path, access);
  // A name that exists as spelled resolves to itself: an open of that spelling that
  // succeeds needs no lookup.
  const std::string spelled = to_host_separators(f.path);
  if (!detail::has_drive_letter(spelled)) {
    if (const int fd = open_nonblocking(spelled, access); fd >= 0) {
      take_regular(f, fd, spelled, access);
      return;
    }
  }
  const std::string host = host_name_of(f);
  if (io_result_pending()) return;
  open_regular(f, host, access);
}

void create_file(FileVar& f, bool replace_link) {
  flush_text_before_io();
  if (io_result_pending()) return;
  drop(f);
  const std::string host = host_name_of(f);
  if (io_result_pending()) return;
  if (create_new(f, host)) return;
  int flags = O_RDWR | O_CREAT | O_TRUNC;
  struct stat st;
  bool existed = os().lstat(host.c_str(), &st) == 0;
  if (existed && S_ISLNK(st.st_mode)) {
    if (replace_link) {
      if (os().unlink(host.c_str()) != 0) {
        fail_errno(errno);
        return;
      }
      detail::note_name_removed(host);
      existed = false;
    } else {
      existed = os().stat(host.c_str(), &st) == 0;  // what the link leads to is opened
    }
  }
  if (replace_link) flags |= O_NOFOLLOW;  // a link put back in the meantime fails
  if (existed && S_ISREG(st.st_mode) && read_only(st)) {
    set_io_failure(kDosAccessDenied, 0, kReadOnly);  // checked before O_TRUNC could empty it
    return;
  }
  open_regular(f, host, flags);
  if (!existed && f.fd >= 0) detail::note_name_created(host);
}

void block_read(FileVar& f, void* buf, std::size_t n, std::size_t* count) {
  if (count) *count = 0;
  if (!ready(f)) return;
  settle_transfer(fd_read(f.fd, buf, n), n, count, kIoShortRead);
}

void block_write(FileVar& f, const void* buf, std::size_t n, std::size_t* count) {
  if (count) *count = 0;
  if (!ready(f)) return;
  settle_transfer(fd_write(f.fd, buf, n), n, count, kIoShortWrite);
}

void block_read_at(FileVar& f, void* buf, std::size_t n, std::int64_t pos, std::size_t* count) {
  if (count) *count = 0;
  if (!ready_at(f, pos)) return;
  settle_transfer(fd_pread(f.fd, buf, n, pos), n, count, kIoShortRead);
}

void block_write_at(FileVar& f, const void* buf, std::size_t n, std::int64_t pos,
                    std::size_t* count) {
  if (count) *count = 0;
  if (!ready_at(f, pos)) return;
  settle_transfer(fd_pwrite(f.fd, buf, n, pos), n, count, kIoShortWrite);
}

void seek_file(FileVar& f, std::int64_t pos) {
  if (!ready_at(f, pos)) return;
  if (os().lseek(f.fd, static_cast<off_t>(pos), SEEK_SET) < 0) fail_errno(errno);
}

std::int64_t file_size(FileVar& f) {
  if (!ready(f)) return 0;
  struct stat st;
  if (os().fstat(f.fd, &st) != 0) {
    fail_errno(errno);
    return 0;
  }
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t file_pos(FileVar& f) {
  if (!ready(f)) return 0;
  const off_t p = os().lseek(f.fd, 0, SEEK_CUR);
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
  const off_t p = os().lseek(f.fd, 0, SEEK_CUR);
  if (p < 0 || os().ftruncate(f.fd, p) != 0) fail_errno(errno);
}

std::int64_t hole_at_or_after(const FileVar& f, std::int64_t from) {
  flush_text_before_io();
  if (f.fd < 0 || from < 0) return -1;
  const off_t hole = os().lseek(f.fd, static_cast<off_t>(from), SEEK_HOLE);
  return hole < 0 ? -1 : static_cast<std::int64_t>(hole);
}

void sync_file(FileVar& f) {
  if (!ready(f)) return;
  int r;
  do {
    r = os().fdatasync(f.fd);
  } while (r != 0 && errno == EINTR);
  if (r != 0 && errno != EINVAL && errno != EROFS) fail_errno(errno);
}

void close_file(FileVar& f) {
  if (!ready(f)) return;
  detail::drop_read_window(f.fd);
  const int r = os().close(f.fd);
  const int err = errno;
  f.fd = -1;
  book(f).opened.reset();
  if (r != 0 && err != EINTR) fail_errno(err);
}

void close_quietly(FileVar& f) {
  if (f.fd < 0) return;
  (void)take_io_result();  // or close_file would leave the descriptor open
  close_file(f);
  (void)take_io_result();
}

void read_through_window(const FileVar& f) {
  if (f.fd >= 0) detail::keep_read_window(f.fd);
}

int file_handle(const FileVar& f) {
  return f.fd;
}

std::optional<ContentIdentity> content_identity(const FileVar& f) {
  flush_text_before_io();
  struct stat st;
  if (f.fd < 0 || os().fstat(f.fd, &st) != 0) return std::nullopt;
  return detail::content_identity_of(st);
}

std::optional<ContentIdentity> content_identity_at_open(const FileVar& f) {
  if (f.fd < 0) return std::nullopt;
  return book(f).opened;
}

ContentIdentity detail::content_identity_of(const struct stat& st) {
  ContentIdentity id;
  id.dev = static_cast<std::uint64_t>(st.st_dev);
  id.ino = static_cast<std::uint64_t>(st.st_ino);
  id.mode = static_cast<std::uint32_t>(st.st_mode);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  id.ctime_sec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  id.ctime_nsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return id;
}

std::string resolve_existing(const std::string& path) {
  flush_text_before_io();
  return detail::resolve_host_path(path);
}

std::string spelling_in_directory(const std::string& path) {
  flush_text_before_io();
  return detail::resolve_leaf(path);
}

bool same_file(const std::string& a, const std::string& b) {
  flush_text_before_io();
  // A name that exists as spelled needs no lookup.
  const auto stat_of = [](const std::string& name, struct stat& st) {
    const std::string p = to_host_separators(name);
    if (os().stat(p.c_str(), &st) == 0) return true;
    const std::string host = detail::resolve_host_path(p);
    return host != p && os().stat(host.c_str(), &st) == 0;
  };
  struct stat sa, sb;
  if (!stat_of(a, sa) || !stat_of(b, sb)) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_symlink(const std::string& path) {
  flush_text_before_io();
  const std::string p = to_host_separators(path);
  struct stat st;
  if (os().lstat(p.c_str(), &st) == 0) return S_ISLNK(st.st_mode);
  const std::string host = detail::resolve_host_path(p);
  return host != p && os().lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_read_only_file(const std::string& path) {
  flush_text_before_io();
  const std::string host = detail::resolve_host_path(path);
  struct stat st;
  return os().stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && read_only(st);
}

bool create_if_free(FileVar& f, const std::string& path) {
  assign_file(f, path);
  if (io_result_pending()) return false;
  const std::string p = to_host_separators(path);
  if (p.empty() || detail::has_drive_letter(p)) return false;
  // No other spelling answers to it; the exclusive create fails on the name as spelled.
  if (detail::resolve_host_path(p) != p || !create_new(f, p)) return false;
  if (f.fd >= 0) return true;
  (void)take_io_result();  // made, but read-only under the umask: the usual way tells
  return false;
}

void lock_file(const FileVar& f, LockMode mode) {
  flush_text_before_io();
  if (f.fd < 0 || mode == LockMode::none) return;
  const int op = mode == LockMode::shared ? LOCK_SH : LOCK_EX;
  const auto lock = [&f](int how) {
    int r;
    do {
      r = os().flock(f.fd, how);
    } while (r != 0 && errno == EINTR);
    return r == 0;
  };
  if (lock(op | LOCK_NB)) return;
  if (errno == EWOULDBLOCK) {
    notice("waiting for " + f.path + ": another program is " +
           (mode == LockMode::shared ? "writing" : "using") + " it (Ctrl-C stops)");
    if (lock(op)) return;
  }
  notice(f.path + ": cannot be locked here; going on without a lock");
}

bool still_named(const FileVar& f, bool report, std::int64_t* size) {
  flush_text_before_io();
  const auto failed = [report](bool no_file) {
    if (report && !no_file) fail_errno(errno);
    return false;
  };
  struct stat open_st, named_st;
  if (f.fd < 0) return false;
  const FileIdentity& id = book(f).id;
  const std::string host = book(f).host.empty() ? detail::resolve_host_path(f.path) : book(f).host;
  // The name's status is the open file's when it leads to the same device and inode: then
  // it gives the size too, and the open file needs no status of its own.
  const bool named = os().stat(host.c_str(), &named_st) == 0;
  const int named_errno = errno;
  if (named && id.ino != 0 && named_st.st_dev == id.dev && named_st.st_ino == id.ino) {
    if (size != nullptr) *size = static_cast<std::int64_t>(named_st.st_size);
    return true;
  }
  if (os().fstat(f.fd, &open_st) != 0) return failed(false);
  if (size != nullptr) *size = static_cast<std::int64_t>(open_st.st_size);
  if (!named) {
    errno = named_errno;
    return failed(errno == ENOENT || errno == ENOTDIR);
  }
  return open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

bool create_unnamed(FileVar& f) {
  flush_text_before_io();
  if (io_result_pending()) return false;
  drop(f);
  const std::string host = host_name_of(f);
  if (io_result_pending()) return false;
  const std::size_t slash = host.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : host.substr(0, slash + 1);
  const int fd =
      with_room([&] { return os().open_unnamed(dir.c_str(), O_RDWR | O_CLOEXEC, 0666); });
  if (fd < 0) {
    const int err = errno;
    if (err != EOPNOTSUPP) set_io_failure(detail::dos_error_of_path(err, host), err);
    return false;
  }
  return adopt_new_file(f, fd, host);
}

Naming name_file(FileVar& f) {
  flush_text_before_io();
  if (f.fd < 0) return Naming::cannot;
  if (os().link_fd(f.fd, book(f).host.c_str()) != 0) {
    return errno == EEXIST ? Naming::name_taken : Naming::cannot;
  }
  // The new name on the disk too: its directory synced (a failure is left pending).
  const std::string& host = book(f).host;
  const std::size_t slash = host.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : host.substr(0, slash + 1);
  const int dfd = os().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    int r;
    do {
      r = os().fdatasync(dfd);
    } while (r != 0 && errno == EINTR);
    if (r != 0 && errno != EINVAL && errno != EROFS) fail_errno(errno);
    os().close(dfd);
  }
  struct stat st;
  if (os().fstat(f.fd, &st) == 0) book(f).id = identity_of(st);
  detail::note_name_created(book(f).host);
  return Naming::named;
}

bool remove_file(const std::string& path) {
  flush_text_before_io();
  const std::string host = detail::resolve_host_path(path);
  if (os().unlink(host.c_str()) != 0) return false;
  detail::note_name_removed(host);
  return true;
}

}  // namespace vyko::platform
