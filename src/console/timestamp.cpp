/*
 * Turns the time of day into one number: 00:01:00.00 gives 60000.
 */
#include "console/console.h"
#include "platform/process/clock.h"

namespace vyko {

std::int32_t TIMESTAMP() {
  const platform::TimeOfDay t = platform::get_time();
  return (t.hour * 3600 + t.minute * 60 + t.second) * 1000 + t.hundredths;
}

}  // namespace vyko
