#include "platform/process/break_signal.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/host/host.h"
#include "platform/terminal/keyboard.h"
#include "platform/text/text_output.h"

namespace vyko::platform {
namespace {

// What a break cleans up. The handler reads these, so they are plain static storage;
// g_cleanup is written last when registering and first when forgetting.
enum Cleanup : int { kNone = 0, kTruncate = 1, kUnlink = 2 };
volatile std::sig_atomic_t g_cleanup = kNone;
int g_truncate_fd = -1;
off_t g_truncate_length = 0;
char g_unlink_path[4096];
int g_unlink_fd = -1;  // the file the path must still lead to, -1: no check
bool g_installed = false;
int g_hold_depth = 0;  // live BreakHold objects
// While a BreakHold lives the handler only notes the break (its signal) for the hold's end.
volatile std::sig_atomic_t g_held = 0;
volatile std::sig_atomic_t g_held_break = 0;

// The breaks, and a closed output pipe, which ends the program as quietly as a break does
// (as `gzip -dc | head` ends), after the same clean-up.
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

}  // namespace

void end_by_signal(int sig) {
  // Its default action, unblocked (a handler runs with every signal blocked), raised again.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)os().sigaction(sig, &dfl, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  (void)os().thread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  (void)os().raise(sig);
  os().exit_now(128 + sig);  // not reached: the signal ends the program
  std::abort();
}

namespace {

extern "C" void on_break(int sig) {
  if (g_held != 0) {
    g_held_break = sig;
    return;
  }
  flush_text_from_signal();  // text gathered but not yet sent (never a half-sent buffer)
  restore_terminal_now();
  if (g_cleanup == kTruncate) {
    // Only ever shorter: a file that someone else cut meanwhile is not filled up with zeros.
    struct stat st;
    if (os().fstat(g_truncate_fd, &st) == 0 && st.st_size > g_truncate_length) {
      (void)os().ftruncate(g_truncate_fd, g_truncate_length);
    }
  } else if (g_cleanup == kUnlink) {
    // Only the file that was made: a name that leads elsewhere now is someone else's.
    struct stat open_st, named_st;
    if (g_unlink_fd < 0 ||
        (os().fstat(g_unlink_fd, &open_st) == 0 && os().stat(g_unlink_path, &named_st) == 0 &&
         open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino)) {
      (void)os().unlink(g_unlink_path);
    }
  }
  end_by_signal(sig);
}

void catch_signal(int sig) {
  struct sigaction old;
  if (os().sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
    return;  // ignored by whoever started us (a background job, nohup): keep it so
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_break;
  sigfillset(&sa.sa_mask);  // one break at a time
  // The handler returns only for a break held back; a call it interrupted then fails with
  // EINTR, which every caller here tries again (no SA_RESTART: a wait for a lock must end,
  // so that a break during it is handled).
  (void)os().sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_break_handler() {
  if (g_installed) return;
  g_installed = true;
  for (const int sig : kBreakSignals) catch_signal(sig);  // SIGHUP: a closed terminal
  // A file-size limit (ulimit -f) is a short write the program reports as a full disk,
  // never a silent death half-way through a write.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  (void)os().sigaction(SIGXFSZ, &sa, nullptr);
}

void set_break_truncate(int fd, std::int64_t length) {
  g_cleanup = kNone;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_truncate_fd = fd;
  g_truncate_length = static_cast<off_t>(length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_cleanup = kTruncate;
}

void set_break_unlink(const std::string& path, int fd) {
  g_cleanup = kNone;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_unlink_fd = fd;
  // Held absolute, so that a later change of directory cannot make it name another file;
  // with `fd` it is taken as it is: the check that it leads to that file makes a path that
  // names another file after a change of directory harmless (it costs no host call).
  std::string full = path;
  if (fd < 0 && (full.empty() || full[0] != '/')) {
    char cwd[sizeof g_unlink_path];
    if (os().getcwd(cwd, sizeof cwd) == nullptr) return;
    full = std::string(cwd) + "/" + full;
  }
  if (full.size() >= sizeof g_unlink_path) return;  // cannot be held; nothing is removed
  std::memcpy(g_unlink_path, full.c_str(), full.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_cleanup = kUnlink;
}

void clear_break_cleanup() {
  g_cleanup = kNone;
}

// A flag, not the signal mask: no host call on either side of the step.
BreakHold::BreakHold() {
  if (g_hold_depth++ > 0) return;
  g_held = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

BreakHold::~BreakHold() {
  if (--g_hold_depth > 0) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_held = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int sig = g_held_break;
  if (sig != 0) {
    g_held_break = 0;
    on_break(sig);  // does not return
  }
}

}  // namespace vyko::platform
