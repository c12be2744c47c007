/*
 * Reads the system's clocks. The date and time calls all go through one reading, whose date may be
 * fixed by a setting, while elapsed time comes from a separate steady clock.
 */
#include "runtime/posix/system_clock.h"

#include <chrono>
#include <ctime>

#include "runtime/base/date.h"

namespace vek {

SystemClock::SystemClock(Env& env) : env_(env) {}

// A caller that needs a date and time that agree across midnight must take both from one now().
int32_t SystemClock::today() { return now().date; }

int32_t SystemClock::timeOfDay() { return now().time; }

WallTime SystemClock::now() {
  // Read on first use: the settings are not read while the environment is
  // still being built.
  if (!todayRead_) {
    fixedToday_ = parseIsoDate(env_.setting("VEK_TODAY").c_str());
    todayRead_ = true;
  }
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  // Hundredths within the second: 12,345 ms leaves 345, which gives 34.
  auto cs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
  int32_t date = fixedToday_ ? fixedToday_ : dateOf(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  return WallTime{date, timeOf(local.tm_hour, local.tm_min, local.tm_sec) + static_cast<int32_t>(cs)};
}

int64_t SystemClock::monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace vek
