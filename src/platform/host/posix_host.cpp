// The host operations of a POSIX system: the one file of the program that calls the
// operating system.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/host.h"

namespace vyko::platform {
namespace {

// ::open is variadic, so its address does not fit the three-argument pointer in the table.
int do_open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
// Variadic like open(); with an int argument, commands that take a pointer (F_SETLK) cannot go
// through here.
int do_fcntl(int fd, int cmd, int arg) {
  return ::fcntl(fd, cmd, arg);
}
const char* do_getenv(const char* name) {
  return std::getenv(name);
}
int do_settle_time_zone() {
  // A TZ that is set but empty is kept as it is. The variable has to be in place before tzset(),
  // which reads it.
  if (std::getenv("TZ") == nullptr && ::setenv("TZ", ":/etc/localtime", 0) != 0) return -1;
  ::tzset();
  return 0;
}
// Returns 0 or an error number, not -1 with errno, so callers compare the result with 0.
int do_sigmask(int how, const sigset_t* set, sigset_t* old) {
  return ::pthread_sigmask(how, set, old);
}
void do_exit_now(int code) {
  ::_exit(code);
}

int do_open_unnamed(const char* dir, int flags, mode_t mode) {
#if defined(O_TMPFILE)
  // `flags` must hold O_WRONLY or O_RDWR; without either the kernel answers EINVAL, which is
  // reported as EOPNOTSUPP below.
  const int fd = ::open(dir, flags | O_TMPFILE, mode);
  // Kernels and file systems without it refuse it in several ways.
  if (fd < 0 && (errno == EISDIR || errno == EINVAL || errno == ENOENT)) errno = EOPNOTSUPP;
  return fd;
#else
  (void)dir;
  (void)flags;
  (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int do_link_fd(int fd, const char* path) {
#if defined(__linux__)
  // An unnamed file can be linked through its /proc entry without special privileges.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // For descriptor 7 the source is /proc/self/fd/7, a symbolic link; AT_SYMLINK_FOLLOW makes
  // linkat() link the open file instead of that link. `path` must lie on the same file system, and
  // an existing name is not replaced.
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
#else
  (void)fd;
  (void)path;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int do_fs_type(int fd, const char* path, unsigned long* type) {
#if defined(__linux__)
  struct statfs fs;
  // With a descriptor `path` is not looked at and may be null, as on_local_disk's callers pass it.
  // `*type` is written only on success.
  if ((fd >= 0 ? ::fstatfs(fd, &fs) : ::statfs(path, &fs)) != 0) return -1;
  *type = static_cast<unsigned long>(fs.f_type);
  return 0;
#else
  (void)fd;
  (void)path;
  (void)type;
  errno = ENOSYS;
  return -1;
#endif
}

int do_may_write(const char* path) {
  // Plain access() would check the real ids, which differ from the effective ones in a set-user-ID
  // program.
  return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS);
}

unsigned do_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors in the affinity mask: a process bound to 2 of 8 gets 2. The call fails
  // where the kernel's mask is larger than cpu_set_t, and the count of online processors is used
  // then.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  // Never 0: helper_thread_count subtracts 1 from this unsigned value, and 0 would wrap to a huge
  // count.
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

std::size_t do_iconv(iconv_t cd, char** in, std::size_t* in_left, char** out,
                     std::size_t* out_left) {
  return ::iconv(cd, in, in_left, out, out_left);
}

const char* do_locale_charset() {
  // The program itself keeps the "C" locale; the user's is looked at only for its name.
  static std::string name;
  const char* old = ::setlocale(LC_CTYPE, nullptr);
  // Copied because the next setlocale() may overwrite the string that `old` points to.
  const std::string saved = old != nullptr ? old : "C";
  // A failed setlocale() changes nothing, so there is no locale to restore; the name returned is
  // glibc's for ASCII.
  if (::setlocale(LC_CTYPE, "") == nullptr) return "ANSI_X3.4-1968";
  // Copied before the locale is put back, which may invalidate nl_langinfo's string. The static
  // keeps the result alive until the next call overwrites it.
  name = ::nl_langinfo(CODESET);
  ::setlocale(LC_CTYPE, saved.c_str());
  return name.c_str();
}

// The initializers must stay in the order HostOps declares its fields. A field left out would be a
// null pointer and crash at its first call.
constexpr HostOps kPosix = {
    .open = do_open,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .lseek = ::lseek,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .fcntl = do_fcntl,
    .ftruncate = ::ftruncate,
    .fdatasync = ::fdatasync,
    .flock = ::flock,
    .unlink = ::unlink,
    .chmod = ::chmod,
    .futimens = ::futimens,
    .getxattr = ::getxattr,
    .fgetxattr = ::fgetxattr,
    .setxattr = ::setxattr,
    .removexattr = ::removexattr,
    .open_unnamed = do_open_unnamed,
    .link_fd = do_link_fd,
    .fs_type = do_fs_type,
    .rename = ::rename,
    .fchmod = ::fchmod,
    .fsetxattr = ::fsetxattr,
    .fremovexattr = ::fremovexattr,
    .may_write = do_may_write,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .getcwd = ::getcwd,
    .chdir = ::chdir,
    .mkdir = ::mkdir,
    .isatty = ::isatty,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .tcgetpgrp = ::tcgetpgrp,
    .getpgrp = ::getpgrp,
    .poll = ::poll,
    .clock_gettime = ::clock_gettime,
    .clock_getres = ::clock_getres,
    .localtime_r = ::localtime_r,
    .mktime = ::mktime,
    .settle_time_zone = do_settle_time_zone,
    .getenv = do_getenv,
    .sigaction = ::sigaction,
    .thread_sigmask = do_sigmask,
    .raise = ::raise,
    .exit_now = do_exit_now,
    .processors = do_processors,
    .iconv_open = ::iconv_open,
    .iconv = do_iconv,
    .iconv_close = ::iconv_close,
    .locale_charset = do_locale_charset,
};

// Read by signal handlers too: a plain pointer, set once before anything else runs.
std::atomic<const HostOps*> g_host{&kPosix};

}  // namespace

const HostOps& os() {
  return *g_host.load(std::memory_order_relaxed);
}

// Gives the system's table even while another is in front, so a test table can pass calls on to
// it.
const HostOps& posix_host() {
  return kPosix;
}

void set_host(const HostOps* ops) {
  // Null is turned into kPosix here, so os() can dereference the pointer without a check. Only the
  // pointer is kept, not a copy of the table.
  g_host.store(ops != nullptr ? ops : &kPosix, std::memory_order_relaxed);
}

}  // namespace vyko::platform
