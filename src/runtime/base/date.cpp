// Gregorian date arithmetic on day numbers. Day 4 is 1 January 1801, which puts
// day 0 on a Sunday so that (day MOD 7) = 0 is a Sunday for every date.
#include "runtime/base/date.h"

#include <cstdio>

namespace vek {
namespace {

// Days from 1 March of year 0 of the proleptic Gregorian calendar; counting from
// March puts the leap day at the end of the year, which keeps the formula flat.
constexpr int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                             // [0, 399]
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;     // [0, 146096]
  return era * 146097 + doe;
}

void civilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// Computed at compile time, so dates work even in other files' static initialisers.
constexpr int64_t kOrigin = daysFromCivil(1801, 1, 1) - 4;

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int32_t dateOf(int month, int day, int year) {
  // Months outside 1..12 roll the year: month 13 is January of the next year,
  // month 0 December of the year before.
  int64_t m0 = static_cast<int64_t>(month) - 1;
  int64_t y = year + floorDiv(m0, 12);
  int m = static_cast<int>(m0 - floorDiv(m0, 12) * 12) + 1;
  // Days are counted from the first of the month, so day 0 is the last day of
  // the month before and day 32 runs into the next month.
  return static_cast<int32_t>(daysFromCivil(y, m, 1) + (static_cast<int64_t>(day) - 1) - kOrigin);
}

Mdy mdyOf(int32_t date) {
  int64_t y;
  Mdy mdy{};
  civilFromDays(date + kOrigin, &y, &mdy.month, &mdy.day);
  mdy.year = static_cast<int>(y);
  return mdy;
}

int32_t parseIsoDate(const char* text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text, "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return 0;
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1801) return 0;
  int32_t date = dateOf(m, d, y);
  return monthOf(date) == m ? date : 0;  // 2026-02-30 is not a date
}

}  // namespace vek
