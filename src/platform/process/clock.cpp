/*
 * Reads the system clocks through os(); a replacement set for the time of day leaves the steady
 * clock untouched.
 */
#include "platform/process/clock.h"

#include <time.h>

#include "platform/host/host.h"

namespace vyko::platform {
namespace {
TimeOfDay (*g_test_clock)() = nullptr;
}

TimeOfDay get_time() {
  if (g_test_clock != nullptr) return g_test_clock();
  struct timespec now {};
  // A failed read gives all zeros, which looks like midnight.
  if (os().clock_gettime(CLOCK_REALTIME, &now) != 0) return {};
  struct tm local;
  if (os().localtime_r(&now.tv_sec, &local) == nullptr) return {};
  // A leap second (60) becomes 59; 250,000,000 ns / 10,000,000 gives 25 hundredths.
  return {local.tm_hour, local.tm_min, local.tm_sec < 60 ? local.tm_sec : 59,
          static_cast<int>(now.tv_nsec / 10'000'000)};
}

void set_test_clock(TimeOfDay (*clock)()) {
  g_test_clock = clock;
}

std::int64_t steady_nanos() {
  struct timespec now {};
  if (os().clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace vyko::platform
