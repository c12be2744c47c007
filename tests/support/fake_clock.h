// A clock for tests, set by hand.
#pragma once

#include <cstdint>

#include "runtime/env/clock.h"

namespace vek {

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

}  // namespace vek
