/*
 * Runs the vyko binary as a child process behind three pipes and collects its output and its exit
 * code or ending signal, next to helpers for temporary directories, files and expected text. The
 * constructor picks one of two ways to start the child; from then on pump() reads and feeds the
 * pipes, and read_until(), running() and finish() call it and share the text gathered in result_.
 * The child is reaped once, in running(), finish() or the destructor, and reaped_ keeps the others
 * from waiting for the same pid again. A signal() before finish() makes finish() leave the input
 * open.
 */
#include "support/run_vyko.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "main/banner.h"
#include "support/sanitizers.h"

namespace vyko::test {
namespace {
// The exit code of a child that could not become user nobody (or then reach the binary).
constexpr int kNoPrivilegesToDrop = 77;

// The environment of this process with the options' variables set.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An inherited entry whose name is also in the set is dropped, not left beside the new one, so
    // the child's environment does not hold both the old and the new value.
    const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& kv) {
      // The name must be followed by "=": setting TZ replaces "TZ=UTC" but keeps "TZDIR=/x", which
      // begins with the same letters.
      return entry.size() > kv.first.size() && entry.starts_with(kv.first) &&
             entry[kv.first.size()] == '=';
    });
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [k, v] : set) env.push_back(k + "=" + v);
  return env;
}
}  // namespace

// Most runs: posix_spawn, which does not copy this process's address space (a test
// program under a sanitizer is large, and a fork of it costs more than the run itself).
void VykoProcess::spawn(const std::string& bin, std::vector<char*>& argv, const RunOptions& opt,
                        const std::array<int, 3>& ends, const std::array<int, 6>& pipes) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  // File actions run in the order they are added: first the pipe ends become descriptors 0 to 2,
  // then the original pipe descriptors go.
  for (int fd = 0; fd < 3; ++fd) ::posix_spawn_file_actions_adddup2(&actions, ends[fd], fd);
  // The child must not keep the parent's ends: holding the write end of its own input pipe, it
  // would never see the end of its input.
  for (const int fd : pipes) ::posix_spawn_file_actions_addclose(&actions, fd);
  if (!opt.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, opt.cwd.c_str());
  // This comes after the dup2 actions, which would open a descriptor closed earlier again.
  for (const int fd : opt.closed) ::posix_spawn_file_actions_addclose(&actions, fd);
  // The child starts as a shell starts a command: SIGPIPE at its default (this process
  // ignores it, and an ignored signal would stay ignored across the exec).
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (opt.own_process_group) {
    flags = static_cast<short>(flags | POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attr, 0);
  }
  ::posix_spawnattr_setflags(&attr, flags);
  std::vector<std::string> env = environment_with(opt.env);
  std::vector<char*> envp;
  // envp only points into the strings of env, so env must stay unchanged and alive until
  // posix_spawn has returned.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, bin.c_str(), &actions, &attr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so the message is made from rc and not from
  // errno.
  if (rc != 0) throw std::runtime_error("posix_spawn " + bin + ": " + std::strerror(rc));
}

// Runs with a file-size or descriptor limit or as another user: a fork, which can set those up.
void VykoProcess::fork_with_limits(const std::string& bin, std::vector<char*>& argv,
                                   const RunOptions& opt, const std::array<int, 3>& ends,
                                   const std::array<int, 6>& pipes) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  // Parent and child both set the group, since either may run first after the fork. Whichever
  // comes first, the group exists before signal() can aim at it and before the child runs the
  // binary.
  if (pid_ > 0 && opt.own_process_group) ::setpgid(pid_, pid_);  // before any signal to it
  if (pid_ != 0) return;
  for (int fd = 0; fd < 3; ++fd) ::dup2(ends[fd], fd);
  for (const int fd : pipes) ::close(fd);
  // From here on the child can report a failure only through its exit code: 126 for the directory,
  // 127 when execv fails. It leaves with _exit, so that the stream buffers and exit handlers
  // copied from the test program are not run a second time.
  if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) ::_exit(126);
  if (opt.own_process_group) ::setpgid(0, 0);
  ::signal(SIGPIPE, SIG_DFL);  // as a shell starts a command
  for (const auto& [k, v] : opt.env) ::setenv(k.c_str(), v.c_str(), 1);
  if (opt.fsize_limit != RLIM_INFINITY) {
    // Left at its default, which kills: vyko itself must ignore it, so that the limit is a
    // full disk it reports.
    ::signal(SIGXFSZ, SIG_DFL);
    // The soft and hard limits are the same, so a program without privileges cannot raise its own
    // limit again.
    struct rlimit rl = {opt.fsize_limit, opt.fsize_limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
  }
  if (opt.nofile_limit != RLIM_INFINITY) {
    struct rlimit rl = {opt.nofile_limit, opt.nofile_limit};
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
  if (opt.as_nobody && ::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    // The order matters: the supplementary groups and the group id can be changed only while still
    // root, so setuid comes last.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(kNoPrivilegesToDrop);
    // The check is made as the new user, who may be unable to reach a build directory that root
    // can. It gives the code that finish() turns into no_privileges_to_drop, not the 127 of a
    // failed execv.
    if (::access(bin.c_str(), X_OK) != 0) ::_exit(kNoPrivilegesToDrop);
  }
  for (const int fd : opt.closed) ::close(fd);
  ::execv(bin.c_str(), argv.data());
  ::_exit(127);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vyko-test-XXXXXX";
  // mkdtemp replaces the six X in tmpl's own buffer, so path_ takes the name only after the call.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// The error codes keep failures of the file system calls from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission so that read-only files and directories can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Each directory is made accessible before the iterator steps into it. Links are skipped
    // because chmod follows them and would change a target that may lie outside the directory.
    if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

std::string real_dir(const TempDir& t) {
  return std::filesystem::canonical(t.path()).string();
}

std::string TempDir::file(const std::string& name) const {
  return path_ + "/" + name;
}
void TempDir::write(const std::string& name, const std::string& data) const {
  write_file(file(name), data);
}
std::string TempDir::read(const std::string& name) const {
  return read_file(file(name));
}
bool TempDir::exists(const std::string& name) const {
  struct stat st;
  // lstat does not follow links, so a link whose target is missing still counts as existing.
  return ::lstat(file(name).c_str(), &st) == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::set<std::string> tree_of(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = std::filesystem::relative(e.path(), dir).string();
    // The link test comes first: is_directory follows links and would give a link to a directory a
    // "/".
    names.insert(e.is_symlink() ? rel + "@" : e.is_directory() ? rel + "/" : rel);
  }
  return names;
}

std::string source_file(const std::string& relative) {
  if (const char* src = std::getenv("VYKO_SOURCE_DIR"); src != nullptr && *src != '\0') {
    return std::string(src) + "/" + relative;
  }
  const std::string here = __FILE__;  // <source>/tests/support/run_vyko.cpp
  // The last match is used, so an earlier "/tests/support/" in the path of the source tree does no
  // harm: "/a/tests/support/run_vyko.cpp" and "docs/x" give "/a/docs/x".
  return here.substr(0, here.rfind("/tests/support/")) + "/" + relative;
}

std::string mask_seconds(const std::string& s) {
  static constexpr std::string_view kUnit = " seconds";
  std::string r = s;
  // The replacement below is as long as what it replaces, so `at` still points at the same unit
  // and the search can go on from at + 1.
  for (std::size_t at = r.find(kUnit); at != std::string::npos; at = r.find(kUnit, at + 1)) {
    std::size_t from = at;
    while (from > 0 && r[from - 1] >= '0' && r[from - 1] <= '9') --from;
    // No digits stand before the unit, so this is plain text and stays as it is.
    if (from == at) continue;
    if (from > 0 && r[from - 1] == '-') --from;
    // In "  12 seconds" the unit is at 4 and the digits start at 2, so two columns become " N".
    // For "-5 seconds" the sign is taken in as well, and the result is again " N".
    r.replace(from, at - from, std::string(at - from - 1, ' ') + "N");
  }
  return r;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

std::string banner() {
  return crlf_lines({"", std::string(HDR1), std::string(HDR2), ""});
}

std::string vyko_binary() {
  const char* p = std::getenv("VYKO_BIN");
  // A variable that is set but empty counts as not set.
  return p && *p ? p : VYKO_DEFAULT_BIN;
}

std::string vyko_fault_binary() {
  const char* p = std::getenv("VYKO_FAULT_BIN");
  return p && *p ? p : VYKO_DEFAULT_FAULT_BIN;
}

VykoProcess::VykoProcess(const std::vector<std::string>& args, const RunOptions& opt)
    : stdin_data_(opt.stdin_data),
      keep_stdin_open_(opt.keep_stdin_open),
      timeout_ms_(time_limit_ms(opt.timeout_ms)) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) || ::pipe(out_pipe) || ::pipe(err_pipe)) throw std::runtime_error("pipe");
  const std::string bin = opt.binary.empty() ? vyko_binary() : opt.binary;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(bin.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::array<int, 3> ends = {in_pipe[0], out_pipe[1], err_pipe[1]};
  const std::array<int, 6> pipes = {in_pipe[0],  in_pipe[1],  out_pipe[0],
                                    out_pipe[1], err_pipe[0], err_pipe[1]};
  // The cheaper spawn is used unless a limit or another user is asked for; own_process_group,
  // closed and cwd work either way.
  if (opt.fsize_limit == RLIM_INFINITY && opt.nofile_limit == RLIM_INFINITY && !opt.as_nobody) {
    spawn(bin, argv, opt, ends, pipes);
  } else {
    fork_with_limits(bin, argv, opt, ends, pipes);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::signal(SIGPIPE, SIG_IGN);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  // With no data and no wish to keep it open, the input is closed at once and the child reads an
  // end of file. Otherwise the pipe is made non-blocking, so that a write larger than its free
  // room cannot block here while the child itself waits for its output to be read.
  if (stdin_data_.empty() && !keep_stdin_open_) {
    ::close(in_fd_);
    in_fd_ = -1;
  } else {
    ::fcntl(in_fd_, F_SETFL, O_NONBLOCK);
  }
}

VykoProcess::~VykoProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_fd_, out_fd_, err_fd_})
    if (fd >= 0) ::close(fd);
}

// A round that times out still returns true: false means only that there is nothing left to read
// or to feed, not that the process has ended.
bool VykoProcess::pump(int timeout_ms) {
  struct pollfd fds[3];
  int n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  // Once all data is written the input is left out of the poll: an open pipe with room is always
  // writable and would make each round return at once.
  const bool feeding = in_fd_ >= 0 && in_off_ < stdin_data_.size();
  if (feeding) fds[n++] = {in_fd_, POLLOUT, 0};
  if (n == 0) return false;
  if (::poll(fds, static_cast<nfds_t>(n), timeout_ms) <= 0) return true;
  for (int i = 0; i < n; ++i) {
    if (!fds[i].revents) continue;
    if (fds[i].fd == in_fd_) {
      const ssize_t w = ::write(in_fd_, stdin_data_.data() + in_off_, stdin_data_.size() - in_off_);
      if (w > 0) in_off_ += static_cast<std::size_t>(w);
      // A failed write means here that the child no longer reads its input; with SIGPIPE ignored
      // it comes back as an error, and the rest of the data is dropped.
      if (w < 0 || (in_off_ == stdin_data_.size() && !keep_stdin_open_)) {
        ::close(in_fd_);
        in_fd_ = -1;
      }
      continue;
    }
    char buf[65536];
    const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
    const bool is_out = fds[i].fd == out_fd_;
    // The end of a stream sets its descriptor to -1, which takes it out of later rounds and lets
    // read_until() and finish() see that it is over.
    if (r <= 0) {
      ::close(fds[i].fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    } else {
      (is_out ? result_.out : result_.err).append(buf, static_cast<std::size_t>(r));
    }
  }
  return true;
}

bool VykoProcess::read_until(std::string_view marker, bool from_err, int timeout_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms(timeout_ms));
  const std::string& text = from_err ? result_.err : result_.out;
  // The text is searched before the descriptor is looked at, so a marker that came with the last
  // bytes of a stream is still found. The search covers everything read so far, including what
  // earlier calls read.
  while (text.find(marker) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || (from_err ? err_fd_ : out_fd_) < 0) return false;
    pump(static_cast<int>(std::min<long long>(left, 100)));
  }
  return true;
}

bool VykoProcess::running() {
  pump(0);
  if (reaped_) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  // Zero from waitpid with WNOHANG means the child exists and has not ended. Otherwise its status
  // is stored now, because it can be collected only once.
  if (r == 0) return true;
  note_end(status);
  return false;
}

bool VykoProcess::writes_unnamed_in(const std::string& dir, const std::string& named) {
  if (!running()) return false;
  const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(e.path(), lec).string();
    // A descriptor may be closed between the listing and the reading of its link, which is no
    // reason to stop. The kernel gives resolved paths, so `dir` has to be spelled as real_dir()
    // gives it.
    if (lec || !target.starts_with(dir + "/")) continue;
    const std::string rest = target.substr(dir.size() + 1);
    // An open file without a name shows as "#<inode> (deleted)" in its directory.
    if (rest.starts_with("#") && rest.ends_with(" (deleted)")) return true;
    // The empty default must be excluded, since every name begins with "" and any file open in the
    // directory would match.
    if (!named.empty() && rest.starts_with(named)) return true;
  }
  return false;
}

void VykoProcess::note_end(int status) {
  reaped_ = true;
  // Only one of the two fields is set, so the other keeps its default: exit code 3 leaves
  // term_signal at 0, and an end by SIGKILL leaves exit_code at -1.
  if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.term_signal = WTERMSIG(status);
}

void VykoProcess::signal(int sig, bool to_group) {
  signalled_ = true;
  signal_ = sig;
  // A negative pid makes kill address the whole process group. The target is kept because finish()
  // may have to send the signal again.
  signal_target_ = to_group ? -pid_ : pid_;
  signal_sent_ = std::chrono::steady_clock::now();
  ::kill(signal_target_, sig);
}

RunResult VykoProcess::finish() {
  // The time limit counts from this call, not from the start of the child.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  // Nothing more will come. After a signal the input stays open: the signal alone must end
  // the run, and an end of input could race with a handler that runs late.
  if (in_fd_ >= 0 && in_off_ == stdin_data_.size() && !signalled_) {
    ::close(in_fd_);
    in_fd_ = -1;
  }
  // Both streams are read to their end before the blocking wait below; a child stuck on a full
  // pipe would otherwise never end.
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    const auto now = std::chrono::steady_clock::now();
    // ThreadSanitizer runs a handler only at one of its own safe points and can hold a
    // signal back for good; there it is sent again after a while.
    if (kThreadSanitizer && signalled_ && now - signal_sent_ > std::chrono::seconds(2)) {
      signal_sent_ = now;
      ::kill(signal_target_, signal_);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    if (left <= 0) {
      result_.timed_out = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    // Waiting at most 100 ms a round lets the deadline and the repeated signal be checked even
    // when the child writes nothing.
    pump(static_cast<int>(std::min<long long>(left, 100)));
  }
  if (!reaped_) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    note_end(status);
  }
  if (result_.exit_code == kNoPrivilegesToDrop) result_.no_privileges_to_drop = true;
  return result_;
}

RunResult run_vyko(const std::vector<std::string>& args, const RunOptions& opt) {
  VykoProcess p(args, opt);
  return p.finish();
}

}  // namespace vyko::test
