// The clock: today's date, the time of day and a monotonic millisecond count.
// The real clock takes today from the setting VEK_TODAY (YYYY-MM-DD) when it is
// set, for tests and training; the test clock is set by hand.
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

class SystemClock : public Clock {
 public:
  SystemClock();
  int32_t today() override;
  int32_t timeOfDay() override;
  int64_t monotonicMs() override;

 private:
  int32_t fixedToday_ = 0;  // from VEK_TODAY, 0 when not set
};

// Parses YYYY-MM-DD into a date; 0 when it is not a valid date.
int32_t parseIsoDate(const char* text);

}  // namespace vek
