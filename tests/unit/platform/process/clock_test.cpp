#include "platform/process/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace vyko::platform {
namespace {

// The time of day is local: with a zone five hours off UTC, the hour must follow it.
TEST(Clock, LocalWallClockWithHundredths) {
  const char* old = ::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TZ", "XYZ-5", 1);
  ::tzset();
  TimeOfDay t{};
  int second_of_day = -1;
  for (int attempt = 0; attempt < 5; ++attempt) {  // retry if a second boundary passes
    struct timespec before, after;
    ::clock_gettime(CLOCK_REALTIME, &before);
    t = get_time();
    ::clock_gettime(CLOCK_REALTIME, &after);
    if (after.tv_sec != before.tv_sec) continue;
    struct tm local;
    ::localtime_r(&before.tv_sec, &local);
    second_of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    break;
  }
  if (old != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  ASSERT_GE(second_of_day, 0);
  EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, second_of_day);
  EXPECT_GE(t.hundredths, 0);
  EXPECT_LE(t.hundredths, 99);
}

}  // namespace
}  // namespace vyko::platform
