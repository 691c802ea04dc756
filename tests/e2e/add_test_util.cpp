#include "e2e/add_test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace vyko::test {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Length of a seconds figure at `s[at]`: 4 columns of blanks then an integer, or a wider
// integer; 0 when there is none.
std::size_t seconds_field(const std::string& s, std::size_t at) {
  std::size_t i = at;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '-') ++i;
  const std::size_t digits_from = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i == digits_from) return 0;
  const std::size_t len = i - at;
  if (len < 4) return 0;
  if (len > 4 && s[at] == ' ') return 0;  // padded wider than the field
  return len;
}

}  // namespace

RunOptions in_dir(const std::string& cwd, rlim_t fsize_limit, int timeout_ms) {
  RunOptions opt;
  opt.cwd = cwd;
  opt.fsize_limit = fsize_limit;
  opt.timeout_ms = timeout_ms;
  return opt;
}

testing::AssertionResult matches_with_seconds(const std::string& actual,
                                              const std::string& expected) {
  std::size_t a = 0;
  std::size_t e = 0;
  while (e < expected.size()) {
    const std::size_t mark = expected.find(SECONDS, e);
    const std::size_t lit_end = mark == std::string::npos ? expected.size() : mark;
    const std::string_view lit(expected.data() + e, lit_end - e);
    if (actual.compare(a, lit.size(), lit) != 0) {
      return testing::AssertionFailure()
             << "differs at byte " << a << "\n  actual:   " << testing::PrintToString(actual)
             << "\n  expected: " << testing::PrintToString(expected);
    }
    a += lit.size();
    e = lit_end;
    if (mark == std::string::npos) break;
    const std::size_t len = seconds_field(actual, a);
    if (len == 0) {
      return testing::AssertionFailure() << "no seconds figure at byte " << a
                                         << "\n  actual:   " << testing::PrintToString(actual)
                                         << "\n  expected: " << testing::PrintToString(expected);
    }
    a += len;
    e += SECONDS.size();
  }
  if (a != actual.size()) {
    return testing::AssertionFailure()
           << "extra output from byte " << a << "\n  actual:   " << testing::PrintToString(actual)
           << "\n  expected: " << testing::PrintToString(expected);
  }
  return testing::AssertionSuccess();
}

std::string rjust(std::string_view s, std::size_t width) {
  std::string r(s);
  if (r.size() < width) r.insert(0, width - r.size(), ' ');
  return r;
}

std::string report_line(std::string_view name, std::int64_t size, std::string_view archive,
                        std::int64_t stored, std::string_view ratio, std::uint16_t crc) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string crc_text;
  for (int shift = 12; shift >= 0; shift -= 4) crc_text += kHex[(crc >> shift) & 0xF];
  return rjust(name, 12) + "," + rjust(std::to_string(size), 7) + " --> " + std::string(archive) +
         "," + rjust(std::to_string(stored), 7) + "  (" + rjust(ratio, 2) + "%) " +
         std::string(SECONDS) + " seconds  CRC: " + crc_text + "\r\n";
}

std::string summary_lines(int count, std::string_view archive) {
  return "\r\n" + std::to_string(count) + " File(s) added to: " + std::string(archive) + " in " +
         std::string(SECONDS) + " seconds\r\n\r\n";
}

std::string pack_codes(const std::vector<unsigned>& codes, int width) {
  std::string out((codes.size() * static_cast<std::size_t>(width) + 7) / 8, '\0');
  std::size_t bit = 0;
  for (unsigned code : codes) {
    for (int i = 0; i < width; ++i, ++bit) {
      if (code & (1u << i)) out[bit / 8] = static_cast<char>(out[bit / 8] | (1 << (bit % 8)));
    }
  }
  return out;
}

std::vector<ReadEntry> read_entries(const std::string& archive) {
  std::vector<ReadEntry> entries;
  std::size_t pos = 0;
  while (pos < archive.size()) {
    if (archive.size() - pos < HEADER_BYTES) {
      ADD_FAILURE() << "cut-off header at " << pos;
      break;
    }
    ReadEntry e;
    e.raw_header = archive.substr(pos, HEADER_BYTES);
    e.header = decode_header(reinterpret_cast<const std::uint8_t*>(e.raw_header.data()));
    const auto n = static_cast<std::size_t>(e.header.COMPFILESIZE);
    if (e.header.COMPFILESIZE < 0 || archive.size() - pos - HEADER_BYTES < n) {
      ADD_FAILURE() << "cut-off data at " << pos;
      break;
    }
    e.data = archive.substr(pos + HEADER_BYTES, n);
    pos += HEADER_BYTES + n;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<std::string> entry_names(const std::string& archive) {
  std::vector<std::string> names;
  for (const ReadEntry& e : read_entries(archive)) names.push_back(field_string(e.header.FILENAME));
  return names;
}

void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute,
               int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("utimensat " + path);
}

std::string noise(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

RunResult run_vyko_unprivileged(const std::vector<std::string>& args, const RunOptions& opt,
                                bool& skipped) {
  skipped = false;
  if (::geteuid() != 0) return run_vyko(args, opt);
  // As root, every file is readable: run as nobody in a child, which hands the result back
  // through a pipe (exit code, then standard output).
  int p[2];
  if (::pipe(p) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(77);
    const RunResult r = run_vyko(args, opt);
    if (r.exit_code == 126 || r.exit_code == 127) ::_exit(77);  // cannot reach the binary
    const std::string msg = std::to_string(r.exit_code) + "\n" + r.out;
    (void)::write(p[1], msg.data(), msg.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string msg;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) msg.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || msg.find('\n') == std::string::npos) {
    skipped = true;
    return r;
  }
  const std::size_t nl = msg.find('\n');
  r.exit_code = std::stoi(msg.substr(0, nl));
  r.out = msg.substr(nl + 1);
  return r;
}

InteractiveRun::InteractiveRun(const std::vector<std::string>& args, const std::string& cwd) {
  int in_pipe[2], out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  const std::string bin = vyko_binary();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) ::close(fd);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(bin.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
}

InteractiveRun::~InteractiveRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (in_fd_ >= 0) ::close(in_fd_);
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool InteractiveRun::read_until(std::string_view marker) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (out_.find(marker) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    struct pollfd pfd = {out_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

int InteractiveRun::signal_and_wait(int sig) {
  ::kill(pid_, sig);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace vyko::test
