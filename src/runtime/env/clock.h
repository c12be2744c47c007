// The clock: today's date, the time of day and a monotonic millisecond count,
// which every wait of the program and its stores counts in. The system's
// clock is runtime/posix/system_clock.h; the tests' is set by hand.
#pragma once

#include <cstdint>

namespace vek {

// A moment of the wall clock: the date and the time of day of one reading.
struct WallTime {
  int32_t date = 0;
  int32_t time = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int32_t today() = 0;        // a date (date.h)
  virtual int32_t timeOfDay() = 0;    // a time (date.h)
  virtual int64_t monotonicMs() = 0;  // for the idle interval and waits
  // Today and the time of day together; a clock that can tell both at once
  // says so, so that a reading at midnight is not half of either day.
  virtual WallTime now() { return WallTime{today(), timeOfDay()}; }
};

}  // namespace vek
