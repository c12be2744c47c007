// The clock: today's date, the time of day and a monotonic millisecond count,
// which every wait of the program and its stores counts in. The system's
// clock is runtime/posix/system_clock.h; the tests' is set by hand.
#pragma once

#include <cstdint>

namespace vek {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int32_t today() = 0;        // a date (date.h)
  virtual int32_t timeOfDay() = 0;    // a time (date.h)
  virtual int64_t monotonicMs() = 0;  // for the idle interval and waits
};

}  // namespace vek
