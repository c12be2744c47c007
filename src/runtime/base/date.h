// Dates and times of day. A date is a day number: consecutive days have
// consecutive numbers and (day MOD 7) = 0 is a Sunday; 0 means no date. A time
// is hundredths of a second since midnight plus 1; 0 means no time.
#pragma once

#include <cstdint>

namespace vek {

struct Mdy {
  int month;  // 1-12
  int day;    // 1-31
  int year;   // four digits
};

// The date of month/day/year on the Gregorian calendar. Month 13 is January of
// the next year (and month 0 December of the year before); day 0 is the day
// before the first of the month.
int32_t dateOf(int month, int day, int year);
Mdy mdyOf(int32_t date);
inline int dayOf(int32_t date) { return mdyOf(date).day; }
inline int monthOf(int32_t date) { return mdyOf(date).month; }
inline int yearOf(int32_t date) { return mdyOf(date).year; }
inline int weekdayOf(int32_t date) { return ((date % 7) + 7) % 7; }  // 0 = Sunday

constexpr int32_t kTimeMinute = 6000;
constexpr int32_t kNoon = 4320001;
inline int32_t timeOf(int hours, int minutes, int seconds = 0) {
  return ((hours * 60 + minutes) * 60 + seconds) * 100 + 1;
}

// Parses YYYY-MM-DD into a date; 0 when it is not a valid date.
int32_t parseIsoDate(const char* text);

}  // namespace vek
