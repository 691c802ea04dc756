#pragma once
#include <dirent.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>  // LOCK_SH, LOCK_EX, LOCK_NB
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

#include <cstddef>

// The one seam between the program and the operating system: a table of host operations.
// Every call the program makes to the host goes through os(); posix_host.cpp is the one
// implementation that calls the system, and tests may put a table of their own in front of
// it (one that fails the Nth call of an operation, say). Each operation behaves as the POSIX
// function of its name: the same arguments, results and errno; the few that are not plain
// POSIX say what they do. Included by src/platform only.
// The other test seams, each beside what it replaces: set_test_clock (process/clock.h: the
// time of day), set_key_script (terminal/keyboard.h: the keys pressed) and set_probe_limit
// (engine/engine_state.h: how far the encoder probes its table). Tests also capture the
// console text with set_output_fd (text/text_output.h), which the tools use as well.
namespace vyko::platform {

struct HostOps {
  // Files and descriptors.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, std::size_t n);
  ssize_t (*write)(int fd, const void* buf, std::size_t n);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*pread)(int fd, void* buf, std::size_t n, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buf, std::size_t n, off_t offset);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fcntl)(int fd, int cmd, int arg);
  int (*ftruncate)(int fd, off_t length);
  int (*fdatasync)(int fd);
  int (*flock)(int fd, int operation);
  int (*unlink)(const char* path);
  int (*chmod)(const char* path, mode_t mode);
  int (*futimens)(int fd, const struct timespec times[2]);
  ssize_t (*getxattr)(const char* path, const char* name, void* value, std::size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
  int (*setxattr)(const char* path, const char* name, const void* value, std::size_t size,
                  int flags);
  int (*removexattr)(const char* path, const char* name);
  /// A new file without a name in directory `dir` (Linux O_TMPFILE); -1 with errno
  /// EOPNOTSUPP where the host or the file system has none.
  int (*open_unnamed)(const char* dir, int flags, mode_t mode);
  /// Gives the open file `fd` the name `path` (which must not exist: EEXIST); the file may be
  /// one of open_unnamed.
  int (*link_fd)(int fd, const char* path);
  /// The type number of the file system holding `fd` (or `path` when `fd` is -1), as
  /// statfs(2) gives it; -1 with errno ENOSYS where the host cannot tell.
  int (*fs_type)(int fd, const char* path, unsigned long* type);
  int (*rename)(const char* from, const char* to);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
  int (*fremovexattr)(int fd, const char* name);
  /// 0 when this process may write the file at `path` by its effective ids (faccessat
  /// with W_OK and AT_EACCESS), else -1 with errno.
  int (*may_write)(const char* path);

  // Directories.
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  char* (*getcwd)(char* buf, std::size_t size);
  int (*chdir)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);

  // The terminal and waiting for input.
  int (*isatty)(int fd);
  int (*tcgetattr)(int fd, struct termios* mode);
  int (*tcsetattr)(int fd, int when, const struct termios* mode);
  pid_t (*tcgetpgrp)(int fd);
  pid_t (*getpgrp)();
  int (*poll)(struct pollfd* fds, nfds_t n, int timeout_ms);

  // Clocks and the calendar.
  int (*clock_gettime)(clockid_t clock, struct timespec* t);
  int (*clock_getres)(clockid_t clock, struct timespec* t);
  struct tm* (*localtime_r)(const time_t* t, struct tm* out);
  time_t (*mktime)(struct tm* tm);
  /// Has the C library read the local time zone once for the whole run: where TZ is unset,
  /// it is set to the zone file the library reads then (/etc/localtime), as glibc would
  /// otherwise look at that file again on every conversion of a local time (mktime).
  int (*settle_time_zone)();

  // The process: environment, signals, processors, the end.
  const char* (*getenv)(const char* name);
  int (*sigaction)(int sig, const struct sigaction* action, struct sigaction* old);
  /// The signal mask of the calling thread.
  int (*thread_sigmask)(int how, const sigset_t* set, sigset_t* old);
  int (*raise)(int sig);
  void (*exit_now)(int code);  // _exit: never returns
  /// The processors this process may run on (at least 1).
  unsigned (*processors)();

  // Character sets.
  iconv_t (*iconv_open)(const char* to, const char* from);
  std::size_t (*iconv)(iconv_t cd, char** in, std::size_t* in_left, char** out,
                       std::size_t* out_left);
  int (*iconv_close)(iconv_t cd);
  /// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), as nl_langinfo
  /// (CODESET) names it; the program's own locale is left as it was.
  const char* (*locale_charset)();
};

/// The host operations in use.
const HostOps& os();
/// The operations of the operating system itself.
const HostOps& posix_host();
/// Puts `ops` in front of the host (nullptr: the operating system again). For test
/// programs, before anything else runs; the table must live as long as the program.
void set_host(const HostOps* ops);

}  // namespace vyko::platform
