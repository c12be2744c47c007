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

// A clock for tests: nothing moves unless the test moves it.
class FakeClock : public Clock {
 public:
  int32_t today() override { return today_; }
  int32_t timeOfDay() override { return time_; }
  int64_t monotonicMs() override { return ms_; }
  void setToday(int32_t date) { today_ = date; }
  void setTime(int32_t time) { time_ = time; }
  void advanceMs(int64_t ms) { ms_ += ms; }

 private:
  int32_t today_ = 0;
  int32_t time_ = 1;
  int64_t ms_ = 0;
};

// Parses YYYY-MM-DD into a date; 0 when it is not a valid date.
int32_t parseIsoDate(const char* text);

}  // namespace vek
