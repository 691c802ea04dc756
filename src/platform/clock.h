#pragma once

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

}  // namespace vyko::platform
