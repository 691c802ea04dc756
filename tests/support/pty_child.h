#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/sanitizers.h"

namespace vyko::test {

/// How the terminal is set up before the child starts.
struct PtyOptions {
  bool plain_output = false;  // no echo and no output processing: the master reads exactly
                              // the bytes the child wrote
  std::string typed_early;    // keys waiting in the terminal's input queue at the start
};

/// A child process whose standard input and output are the slave side of a new
/// pseudo-terminal (its controlling terminal). The parent keeps the master, and a second
/// descriptor of the slave to look at the terminal mode.
class PtyChild {
 public:
  /// Starts `body` in the child; its result becomes the child's exit code.
  template <typename Body>
  explicit PtyChild(Body body, const PtyOptions& options = {}) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string name = ::ptsname(master_);
    slave_ = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    if (options.plain_output) {
      struct termios t {};
      ::tcgetattr(slave_, &t);
      t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
      t.c_oflag &= static_cast<tcflag_t>(~OPOST);
      ::tcsetattr(slave_, TCSANOW, &t);
    }
    ::tcgetattr(slave_, &initial_);
    type(options.typed_early);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int tty = ::open(name.c_str(), O_RDWR);  // becomes the controlling terminal
      ::dup2(tty, 0);
      ::dup2(tty, 1);
      ::_exit(body());
    }
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      (void)wait_exit();
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  /// Types `keys` at the terminal.
  void type(std::string_view keys) const { (void)::write(master_, keys.data(), keys.size()); }
  /// Reads the child's output until it contains `marker` (or 10 s pass, 40 under a sanitizer, or it
  /// ends).
  bool read_until(std::string_view marker) {
    while (output_.find(marker) == std::string::npos) {
      if (!read_some()) return false;
    }
    return true;
  }
  /// Everything the terminal showed so far (the child's output and any echo).
  const std::string& output() const { return output_; }
  /// The terminal mode now, and before the child started.
  struct termios mode() const {
    struct termios t {};
    ::tcgetattr(slave_, &t);
    return t;
  }
  const struct termios& initial_mode() const { return initial_; }
  /// What is left typed in the terminal's input, unread, once the child has ended (read
  /// in non-canonical mode, so a line need not be complete).
  std::string unread_input() const {
    struct termios t = mode();
    t.c_lflag &= static_cast<tcflag_t>(~ICANON);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(slave_, TCSANOW, &t);
    std::string left;
    char buf[64];
    for (ssize_t n; (n = ::read(slave_, buf, sizeof buf)) > 0;)
      left.append(buf, static_cast<std::size_t>(n));
    return left;
  }
  /// Waits for the child, reading its output meanwhile (so that a full terminal cannot
  /// hold it up), and kills it after 10 s (40 under a sanitizer): its exit code, or -signal when a
  /// signal ended it.
  int wait_exit() {
    int code = 0;
    if (!ended_within(time_limit_ms(10000), code)) {
      ::kill(pid_, SIGKILL);
      ended_within(10000, code);
    }
    return code;
  }
  /// True when the child ends within `ms` milliseconds (reading its output meanwhile), its
  /// exit code or -signal in `code`.
  bool ended_within(int ms, int& code) {
    for (int waited = 0; !reaped_; waited += 10) {
      const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        break;
      }
      if (r < 0) {
        code = -1000;
        return true;
      }
      if (waited >= ms) return false;
      read_some(10);
    }
    while (read_some(0)) {
    }
    code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
    return true;
  }
  /// Stops the child (SIGSTOP, which it cannot catch) and waits until it has stopped; false
  /// when it ended first.
  bool stop() {
    ::kill(pid_, SIGSTOP);
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
      if (r == pid_ && WIFSTOPPED(status)) return true;
      if (r == pid_) {
        reaped_ = true;
        status_ = status;
        return false;
      }
      if (r < 0) return false;
      read_some(10);
    }
  }
  void resume() const { ::kill(pid_, SIGCONT); }

 private:
  bool read_some(int timeout_ms = time_limit_ms(10000)) {
    struct pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[256];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;  // the child's wait status once reaped
  struct termios initial_ {};
  std::string output_;
};

/// For a PtyChild body: runs `bin` with `args` in `cwd`, with TZ=UTC and `env` added, its
/// standard input on the terminal; standard output on the terminal too or, with `out_fd`,
/// there; standard error on the terminal with `err_on_terminal`, else /dev/null. Returns
/// only when the program cannot be started.
inline int exec_program(const std::string& bin, const std::vector<std::string>& args,
                        const std::string& cwd,
                        const std::vector<std::pair<std::string, std::string>>& env = {},
                        int out_fd = -1, bool err_on_terminal = false) {
  if (out_fd >= 0) ::dup2(out_fd, 1);
  if (err_on_terminal) {
    ::dup2(0, 2);
  } else {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
  }
  if (::chdir(cwd.c_str()) != 0) return 126;
  ::setenv("TZ", "UTC", 1);
  for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(bin.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(bin.c_str(), argv.data());
  return 127;
}

/// True when the settings the keyboard changes are the same in both modes.
inline bool same_key_mode(const struct termios& a, const struct termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace vyko::test
