// The D question at a real terminal: the program runs on a pseudo-terminal, a key typed
// before the question is drained, and the key typed after it answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

// vyko with standard input and output on the slave side of a new pseudo-terminal, its
// controlling terminal. Output post-processing and echo are off, so that the master reads
// exactly the bytes the program wrote.
class PtyRun {
 public:
  PtyRun(const std::vector<std::string>& args, const std::string& cwd,
         std::string_view typed_early) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string name = ::ptsname(master_);
    slave_ = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    struct termios t {};
    ::tcgetattr(slave_, &t);
    t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    t.c_oflag &= static_cast<tcflag_t>(~OPOST);
    ::tcsetattr(slave_, TCSANOW, &t);
    initial_ = t;
    // Typed before the program even starts: it waits in the terminal's input queue.
    (void)::write(master_, typed_early.data(), typed_early.size());

    const std::string bin = vyko_binary();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::setenv("TZ", "UTC", 1);
      std::vector<char*> argv{const_cast<char*>(bin.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(bin.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      (void)wait_exit();
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  bool started() const { return pid_ > 0; }
  void type(std::string_view keys) const { (void)::write(master_, keys.data(), keys.size()); }
  /// Reads until the output holds `marker`; false after 10 seconds without it.
  bool read_until(std::string_view marker) {
    while (output_.find(marker) == std::string::npos) {
      if (!read_some(10000)) return false;
    }
    return true;
  }
  /// The exit code once the program has ended (-1 after a signal), with all its output read.
  int wait_exit() {
    int status = 0;
    for (int waited = 0; ::waitpid(pid_, &status, WNOHANG) == 0; waited += 10) {
      if (waited > 10000) ::kill(pid_, SIGKILL);
      read_some(10);
    }
    reaped_ = true;
    while (read_some(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& output() const { return output_; }
  bool mode_restored() const {
    struct termios t {};
    ::tcgetattr(slave_, &t);
    return t.c_lflag == initial_.c_lflag && t.c_iflag == initial_.c_iflag;
  }

 private:
  bool read_some(int timeout_ms) {
    struct pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[512];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  struct termios initial_ {};
  std::string output_;
};

using ExtractPty = ExtractFixture;

TEST_F(ExtractPty, QuestionIsAnsweredByAKeyTypedAfterIt) {
  tmp.write("ARC.VY", archive_bytes({stored_entry("A.TXT", "new", 0)}));
  tmp.write("A.TXT", "old");
  const std::string question = "\aOutput file: A.TXT Exists.  Overwrite? ";

  PtyRun run({"d", "arc"}, root, "n");  // typed ahead: drained, not taken as the answer
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.read_until(question)) << run.output();
  run.type("y");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(mask_seconds(run.output()), banner() + extract_heading(infile, false) + question +
                                            "\r\n" + stored_line("A.TXT") +
                                            extract_summary(1, infile));
  EXPECT_EQ(tmp.read("A.TXT"), "new");
  EXPECT_TRUE(run.mode_restored());
}

}  // namespace
}  // namespace vyko::test
