#include "support/fault_host.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/host/host.h"

namespace vyko::test {
namespace {

using platform::HostOps;

// The plans. The counters are atomic: helper threads call the host too.
struct Plan {
  std::atomic<long> calls{0};  // counted calls of the chosen operation so far
  int op = -1;                 // index of the chosen operation, -1: none
  long nth = 0;                // the call that fails, counted from 1
  int err = 0;                 // errno to fail with; 0: a short count
  bool kill = false;           // instead of failing, the program is killed outright
  bool slow = false;           // instead: from the nth call on, each call waits first
};
inline constexpr auto kSlowWait = std::chrono::milliseconds(1);
inline constexpr std::size_t kMaxPlans = 4;
Plan g_plans[kMaxPlans];

// Says on standard error that the fault fired, with write(2) only (a signal handler may be
// the caller).
void say_fired(const std::string& name, const Plan& plan) {
  const std::string how = plan.kill       ? " kill"
                          : plan.slow     ? " slow from here on"
                          : plan.err != 0 ? " errno " + std::to_string(plan.err)
                                          : " short";
  const std::string text =
      "vyko: injected fault: " + name + " " + std::to_string(plan.nth) + how + "\n";
  (void)platform::posix_host().write(2, text.data(), text.size());
}

template <typename R>
R failure_value() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else if constexpr (std::is_unsigned_v<R>) {
    return R{1};  // processors(): the least there can be
  } else {
    return static_cast<R>(-1);
  }
}

// The operations in their table order (exit_now, the end of the program, cannot fail): one
// list gives both their names and their members, so the two cannot drift apart.
// clang-format off
#define VYKO_FAULTABLE_OPERATIONS(X)                                                          \
  X(open) X(close) X(read) X(write) X(lseek) X(pread) X(pwrite) X(fstat) X(stat) X(lstat)    \
  X(fcntl) X(ftruncate) X(fdatasync) X(flock) X(unlink) X(chmod) X(futimens) X(getxattr)     \
  X(fgetxattr) X(setxattr)                                                                   \
  X(removexattr) X(open_unnamed) X(link_fd) X(fs_type) X(rename) X(fchmod) X(fsetxattr)       \
  X(fremovexattr) X(may_write) X(opendir) X(readdir) X(closedir) X(mkdir)                     \
  X(getcwd) X(chdir) X(isatty) X(tcgetattr) X(tcsetattr) X(tcgetpgrp) X(getpgrp) X(poll)     \
  X(clock_gettime) X(clock_getres) X(localtime_r) X(mktime) X(settle_time_zone) X(getenv)    \
  X(sigaction) X(thread_sigmask) X(raise) X(processors) X(iconv_open) X(iconv)               \
  X(iconv_close) X(locale_charset)
// clang-format on

#define VYKO_NAME_OF(op) #op,
constexpr std::string_view kNames[] = {VYKO_FAULTABLE_OPERATIONS(VYKO_NAME_OF)};
#undef VYKO_NAME_OF
constexpr int kRead = 2;
constexpr int kWrite = 3;
constexpr int kPread = 5;
constexpr int kPwrite = 6;
static_assert(kNames[kRead] == "read" && kNames[kWrite] == "write" && kNames[kPread] == "pread" &&
              kNames[kPwrite] == "pwrite");

// read, write, pread and pwrite: (descriptor, buffer, count, ...); they may also move half
// of the bytes.
template <int Index>
inline constexpr bool kMovesBytes =
    Index == kRead || Index == kWrite || Index == kPread || Index == kPwrite;
// close, closedir and iconv_close give their resource back even when they fail.
constexpr int kClose = 1, kClosedir = 31, kIconvOpen = 51, kIconvClose = 53;
static_assert(kNames[kClose] == "close" && kNames[kClosedir] == "closedir" &&
              kNames[kIconvOpen] == "iconv_open" && kNames[kIconvClose] == "iconv_close");
template <int Index>
inline constexpr bool kReleases = Index == kClose || Index == kClosedir || Index == kIconvClose;

// The wrapper of one operation: it counts the calls of the chosen operation and fails the
// planned one; every other call goes to the operating system.
template <int Index, auto Member>
struct Wrap;

template <int Index, typename R, typename... A, R (*HostOps::*Member)(A...)>
struct Wrap<Index, Member> {
  static R call(A... a) {
    const auto real = platform::posix_host().*Member;
    auto args = std::tuple<A...>(a...);
    if constexpr (kMovesBytes<Index>) {
      if (std::get<0>(args) <= 2) return real(a...);  // the console
    }
    Plan* fired = nullptr;
    for (Plan& plan : g_plans) {
      if (plan.op != Index) continue;
      const long call = ++plan.calls;
      if (plan.slow) {
        if (call == plan.nth) say_fired(std::string(kNames[static_cast<std::size_t>(Index)]), plan);
        if (call >= plan.nth) std::this_thread::sleep_for(kSlowWait);
      } else if (call == plan.nth) {
        fired = &plan;
      }
    }
    if (fired == nullptr) return real(a...);
    say_fired(std::string(kNames[static_cast<std::size_t>(Index)]), *fired);
    if (fired->kill) {
      (void)platform::posix_host().raise(SIGKILL);  // as a power cut or `kill -9` would
    }
    if constexpr (kMovesBytes<Index>) {
      if (fired->err == 0) {
        std::get<2>(args) /= 2;
        return std::apply(real, args);
      }
    }
    if constexpr (kReleases<Index>) (void)real(a...);
    errno = fired->err;
    if constexpr (Index == kIconvOpen) return reinterpret_cast<R>(-1);  // iconv_open's failure
    return failure_value<R>();
  }
};

// The table with every operation of kNames wrapped. The leading nullptr only lets the list
// of members be written as ", &HostOps::op" for each operation.
template <std::nullptr_t, auto... Members>
struct Operations {
  template <std::size_t... I>
  static void install(HostOps& h, std::index_sequence<I...>) {
    ((h.*Members = &Wrap<static_cast<int>(I), Members>::call), ...);
  }
  static HostOps table() {
    HostOps h = platform::posix_host();
    install(h, std::make_index_sequence<sizeof...(Members)>());
    return h;
  }
  static constexpr std::size_t count = sizeof...(Members);
};

#define VYKO_MEMBER_OF(op) , &HostOps::op
using Faultable = Operations<nullptr VYKO_FAULTABLE_OPERATIONS(VYKO_MEMBER_OF)>;
#undef VYKO_MEMBER_OF
#undef VYKO_FAULTABLE_OPERATIONS
static_assert(Faultable::count == std::size(kNames));
// Every operation of HostOps but exit_now is in the list: one added to the table and left
// out here stops the build instead of escaping the fault loops.
static_assert(Faultable::count + 1 == sizeof(HostOps) / sizeof(HostOps::exit_now));

}  // namespace

const std::vector<std::string>& fault_operations() {
  static const std::vector<std::string> names(std::begin(kNames), std::end(kNames));
  return names;
}

bool arm_fault(std::string_view plans) {
  std::size_t used = 0;
  const auto fail = [] {
    for (Plan& p : g_plans) p.op = -1;
    return false;
  };
  (void)fail();
  while (!plans.empty()) {
    const std::size_t comma = plans.find(',');
    const std::string_view plan = plans.substr(0, comma);
    plans = comma == std::string_view::npos ? std::string_view() : plans.substr(comma + 1);
    const std::size_t c1 = plan.find(':');
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : plan.find(':', c1 + 1);
    if (c2 == std::string_view::npos || used == kMaxPlans) return fail();
    const std::string op(plan.substr(0, c1));
    const std::string n(plan.substr(c1 + 1, c2 - c1 - 1));
    const std::string how(plan.substr(c2 + 1));
    const std::vector<std::string>& names = fault_operations();
    int index = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == op) index = static_cast<int>(i);
    }
    const long nth = std::strtol(n.c_str(), nullptr, 10);
    const bool short_count = how == "short";
    const bool kill = how == "kill";
    const bool slow = how == "slow";
    const int err = short_count || kill || slow ? 0 : std::atoi(how.c_str());
    if (index < 0 || nth <= 0 || (!short_count && !kill && !slow && err <= 0)) return fail();
    if (short_count && op != "read" && op != "write" && op != "pread" && op != "pwrite") {
      return fail();
    }
    Plan& p = g_plans[used++];
    p.op = index;
    p.nth = nth;
    p.err = err;
    p.kill = kill;
    p.slow = slow;
  }
  if (used == 0) return fail();
  static const HostOps table = Faultable::table();
  platform::set_host(&table);
  return true;
}

}  // namespace vyko::test
