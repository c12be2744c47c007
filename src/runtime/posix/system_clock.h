// The system's clock. Today is the setting VEK_TODAY (YYYY-MM-DD) when it is
// set, for tests and training, else the local date.
#pragma once

#include "runtime/env/env.h"

namespace vek {

class SystemClock : public Clock {
 public:
  explicit SystemClock(Env& env);
  int32_t today() override;
  int32_t timeOfDay() override;
  int64_t monotonicMs() override;
  WallTime now() override;

 private:
  Env& env_;
  bool todayRead_ = false;
  int32_t fixedToday_ = 0;  // from VEK_TODAY, 0 when not set
};

}  // namespace vek
