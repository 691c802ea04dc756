// TIMESTAMP: the time of day as one figure, read from the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "console/console.h"
#include "platform/process/clock.h"
#include "support/test_clock.h"

namespace vyko {
namespace {

TEST(Timestamp, AddsHundredthsUnscaled) {
  test::TestClock clock;
  const std::pair<platform::TimeOfDay, std::int32_t> cases[] = {
      {{0, 0, 0, 0}, 0},
      {{23, 59, 59, 99}, 86'399'099},
      {{12, 34, 56, 78}, 45'296'078},
      {{0, 0, 1, 0}, 1000},
  };
  for (const auto& [t, value] : cases) {
    clock.now = t;
    EXPECT_EQ(TIMESTAMP(), value) << t.hour << ":" << t.minute << ":" << t.second;
  }
}

}  // namespace
}  // namespace vyko
