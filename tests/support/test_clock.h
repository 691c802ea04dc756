#pragma once
#include "platform/process/clock.h"

namespace vyko::test {

/// Puts a test clock in place while it lives: the time of day is `now`, as the test sets it.
class TestClock {
 public:
  TestClock() {
    now = {};
    platform::set_test_clock([] { return now; });
  }
  ~TestClock() { platform::set_test_clock(nullptr); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  /// The time of day the clock reports.
  static inline platform::TimeOfDay now{};
};

}  // namespace vyko::test
