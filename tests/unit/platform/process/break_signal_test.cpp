#include "platform/process/break_signal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/terminal/keyboard.h"
#include "support/pty_child.h"
#include "support/run_vyko.h"
#include "support/sanitizers.h"

namespace vyko::platform {
namespace {

enum class Cleanup { kNone, kTruncate, kUnlink };

// The child waits for the signal in short sleeps, not in pause(): under ThreadSanitizer a
// signal that arrives just before pause() is held back until the next intercepted call,
// and pause() would then wait for ever.
[[noreturn]] void wait_for_break() {
  for (;;) ::usleep(1000);
}

// Sends `sig` and waits for the child's end. ThreadSanitizer defers a signal until the
// thread reaches one of its own safe points, and in a child forked from its process one can
// be held back for good; there the signal is sent again after a while.
int break_and_wait(test::PtyChild& child, int sig) {
  constexpr int kTries = test::kThreadSanitizer ? 5 : 1;
  int code = 0;
  for (int i = 0; i < kTries; ++i) {
    ::kill(child.pid(), sig);
    if (child.ended_within(i + 1 < kTries ? 2000 : 10000, code)) return code;
  }
  return child.wait_exit();
}

struct BreakCase {
  int sig;
  Cleanup cleanup;
  off_t size_after;  // -1: the file is gone
};

TEST(BreakSignal, RestoresTerminalCleansUpAndEndsByTheSameSignal) {
  const BreakCase cases[] = {
      {SIGINT, Cleanup::kTruncate, 10},
      {SIGTERM, Cleanup::kUnlink, -1},
      {SIGINT, Cleanup::kNone, 100},
      {SIGHUP, Cleanup::kTruncate, 10},
  };
  for (const BreakCase& c : cases) {
    test::TempDir dir;
    dir.write("ARC.VY", std::string(100, 'x'));
    const std::string path = dir.file("ARC.VY");
    test::PtyChild child([&] {
      // The break handlers keep a disposition of "ignored" that they inherit.
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::signal(SIGHUP, SIG_DFL);
      install_break_handler();
      const int fd = ::open(path.c_str(), O_RDWR);
      if (c.cleanup == Cleanup::kTruncate) set_break_truncate(fd, 10);
      if (c.cleanup == Cleanup::kUnlink) {
        set_break_truncate(fd, 0);  // replaced by the later registration
        set_break_unlink(path);
      }
      KeyboardSession session;
      (void)::write(1, "READY\n", 6);
      wait_for_break();
      return 0;
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.read_until("READY"));
    EXPECT_EQ(child.mode().c_lflag & ECHO, 0u) << "the session is in raw mode";
    EXPECT_EQ(break_and_wait(child, c.sig), -c.sig) << "ended by the signal itself";
    EXPECT_TRUE(test::same_key_mode(child.mode(), child.initial_mode()));
    struct stat st;
    if (c.size_after < 0) {
      EXPECT_NE(::stat(path.c_str(), &st), 0) << "the new archive is removed";
    } else {
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, c.size_after);
    }
  }
}

TEST(BreakSignal, ClearedCleanupLeavesTheFileAlone) {
  test::TempDir dir;
  dir.write("ARC.VY", std::string(50, 'x'));
  const std::string path = dir.file("ARC.VY");
  test::PtyChild child([&] {
    ::signal(SIGINT, SIG_DFL);
    install_break_handler();
    set_break_unlink(path);
    clear_break_cleanup();
    (void)::write(1, "READY\n", 6);
    wait_for_break();
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("READY"));
  EXPECT_EQ(break_and_wait(child, SIGINT), -SIGINT);
  EXPECT_EQ(test::read_file(path).size(), 50u);
}

// A break that comes while a BreakHold lives lets the held step finish (the calls it
// interrupted go on) and is handled as the hold ends, with the cleanup registered in it.
TEST(BreakSignal, HeldBreakIsHandledWhenTheHoldEnds) {
  // ThreadSanitizer may hold the signal back past the hold's end in a forked child.
  if (test::kThreadSanitizer) GTEST_SKIP() << "signals deferred under ThreadSanitizer";
  const auto exists = [](const std::string& p) { return ::access(p.c_str(), F_OK) == 0; };
  test::TempDir dir;
  dir.write("ARC.VY", std::string(40, 'x'));
  const std::string path = dir.file("ARC.VY");
  const std::string during = dir.file("during");
  const std::string after = dir.file("after");
  test::PtyChild child([&] {
    ::signal(SIGINT, SIG_DFL);
    install_break_handler();
    {
      const BreakHold outer;
      {
        const BreakHold inner;           // nested: only the outer one's end handles the break
        (void)::write(1, "READY\n", 6);  // the break is sent once the hold is on
        for (int i = 0; i < 10000 && !exists(during); ++i) ::usleep(1000);
      }
      const int fd = ::open(path.c_str(), O_RDWR);
      set_break_truncate(fd, 5);
      test::write_file(during + ".seen", "");
    }
    test::write_file(after, "");
    wait_for_break();
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.read_until("READY"));
  ::kill(child.pid(), SIGINT);
  ::usleep(50000);
  test::write_file(during, "");
  EXPECT_EQ(child.wait_exit(), -SIGINT);
  EXPECT_TRUE(exists(during + ".seen")) << "the held step went on";
  EXPECT_FALSE(exists(after)) << "the break came as the hold ended";
  EXPECT_EQ(test::read_file(path).size(), 5u) << "with the cleanup registered in the hold";
}

// What a break cleans up is the file the add made or locked, as it is: a file that another
// program cut shorter meanwhile is not made longer again, and a name that leads to another
// file by now is not removed.
TEST(BreakSignal, CleanupNeverLengthensAFileNorRemovesAnother) {
  for (const bool unlink : {false, true}) {
    SCOPED_TRACE(unlink ? "removal of a name that leads elsewhere" : "cut past the end");
    test::TempDir dir;
    dir.write("ARC.VY", std::string(50, 'x'));
    const std::string path = dir.file("ARC.VY");
    test::PtyChild child([&] {
      ::signal(SIGINT, SIG_DFL);
      install_break_handler();
      const int fd = ::open(path.c_str(), O_RDWR);
      if (unlink) {
        // The archive made is renamed, and another file takes its name.
        (void)::rename(path.c_str(), (path + ".old").c_str());
        test::write_file(path, std::string(70, 'y'));
        set_break_unlink(path, fd);
      } else {
        set_break_truncate(fd, 80);
      }
      (void)::write(1, "READY\n", 6);
      wait_for_break();
      return 0;
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.read_until("READY"));
    EXPECT_EQ(break_and_wait(child, SIGINT), -SIGINT);
    EXPECT_EQ(test::read_file(path).size(), unlink ? 70u : 50u);
  }
}

}  // namespace
}  // namespace vyko::platform
