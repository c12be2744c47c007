/*
 * Reads the system's local date and time, with a fixed date from the setting taking the place of
 * today. The setting is read once, at construction, and one that does not parse leaves the real
 * date in use. The time of day runs on even when the date is fixed.
 */
#include "runtime/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "runtime/date.h"
#include "runtime/settings.h"

namespace vek {

int32_t parseIsoDate(const char* text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The extra %c catches anything after the day: "2026-01-05x" fills four fields instead of three
  // and is refused.
  if (std::sscanf(text, "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return 0;
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1801) return 0;
  int32_t date = dateOf(m, d, y);
  return monthOf(date) == m ? date : 0;  // 2026-02-30 is not a date
}

SystemClock::SystemClock() {
  std::string fixed = setting("VEK_TODAY");
  if (!fixed.empty()) fixedToday_ = parseIsoDate(fixed.c_str());
}

int32_t SystemClock::today() {
  if (fixedToday_) return fixedToday_;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return dateOf(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
}

int32_t SystemClock::timeOfDay() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  // timeOf is given whole seconds, so the hundredths are added here: 567 ms into a second adds 56.
  auto cs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
  return timeOf(local.tm_hour, local.tm_min, local.tm_sec) + static_cast<int32_t>(cs);
}

// The steady clock is not moved by changes to the system time, so only differences between two
// readings mean anything.
int64_t SystemClock::monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace vek
