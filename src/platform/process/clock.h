#pragma once
#include <cstdint>

namespace vyko::platform {

struct TimeOfDay {
  int hour = 0;        // 0-23
  int minute = 0;      // 0-59
  int second = 0;      // 0-59
  int hundredths = 0;  // 0-99
};

/// The local wall-clock time of day (or the test clock when one is set).
TimeOfDay get_time();
/// Test seam: a function that supplies the time of day; nullptr restores the real clock.
void set_test_clock(TimeOfDay (*clock)());
/// A steady clock in nanoseconds (not the time of day), for bounding a wait; -1 when it
/// cannot be read. Any thread may call it.
std::int64_t steady_nanos();

}  // namespace vyko::platform
