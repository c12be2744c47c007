// Fuzzes the date arithmetic. Every day number has one month, day and year,
// which give the same day number back; the next day number is the next day
// on the calendar; and any month, day and year, however far out of range,
// give the date they roll over to.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "fuzz_check.h"
#include "runtime/base/date.h"
#include "runtime/base/values.h"

namespace {

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int month, int64_t year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Day numbers whose year stays within what an int holds for sure, and whose
// neighbours are day numbers too.
constexpr int32_t kFarthest = 700'000'000;

void checkDayNumber(int32_t date) {
  const vek::Mdy d = vek::mdyOf(date);
  FUZZ_CHECK(d.month >= 1 && d.month <= 12, "day %d has the month %d", date, d.month);
  FUZZ_CHECK(d.day >= 1 && d.day <= daysInMonth(d.month, d.year), "day %d is %d/%d/%d", date, d.month, d.day,
             d.year);
  FUZZ_CHECK(vek::dateOf(d.month, d.day, d.year) == date, "day %d is %d/%d/%d, which is day %d", date, d.month,
             d.day, d.year, vek::dateOf(d.month, d.day, d.year));

  const vek::Mdy next = vek::mdyOf(date + 1);
  const bool sameMonth = next.day == d.day + 1 && next.month == d.month && next.year == d.year;
  const bool nextMonth = next.day == 1 && d.day == daysInMonth(d.month, d.year) &&
                         (d.month == 12 ? next.month == 1 && next.year == d.year + 1
                                        : next.month == d.month + 1 && next.year == d.year);
  FUZZ_CHECK(sameMonth || nextMonth, "day %d is %d/%d/%d, the next %d/%d/%d", date, d.month, d.day, d.year,
             next.month, next.day, next.year);
  FUZZ_CHECK(vek::weekdayOf(date + 1) == (vek::weekdayOf(date) + 1) % 7, "weekdays do not follow each other");

  // The pictures of any date in the range hold their width.
  FUZZ_CHECK(vek::formatDate11(date).size() == 11, "the 11-character picture of day %d", date);
  FUZZ_CHECK(vek::formatMmDdYy(date).size() == 8, "the mm/dd/yy picture of day %d is \"%s\"", date,
             vek::formatMmDdYy(date).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Most dates of the office lie within a few centuries of now.
  const int32_t date = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-200'000, 200'000)
                                        : in.ConsumeIntegralInRange<int32_t>(-kFarthest, kFarthest);
  checkDayNumber(date);

  // Months and days out of range roll: month 13 is January of the next year,
  // day 0 the last day of the month before.
  const int month = in.ConsumeIntegralInRange<int>(-1200, 1200);
  const int day = in.ConsumeIntegralInRange<int>(-4000, 4000);
  const int year = in.ConsumeIntegralInRange<int>(-100'000, 100'000);
  const int32_t rolled = vek::dateOf(month, day, year);
  const vek::Mdy r = vek::mdyOf(vek::dateOf(month, 1, year));
  FUZZ_CHECK(r.day == 1 && (r.month - month) % 12 == 0, "%d/1/%d rolls to %d/%d/%d", month, year, r.month, r.day,
             r.year);
  FUZZ_CHECK(rolled == vek::dateOf(month, 1, year) + (day - 1), "%d/%d/%d is not %d days after %d/1/%d", month,
             day, year, day - 1, month, year);
  checkDayNumber(rolled);
  return 0;
}
