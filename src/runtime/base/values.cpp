/*
 * Turns stored dates, times and numbers into fixed-width screen text and reads typed dates and
 * times back. The formatters and parsers share one convention: the value 0 means none, shows as
 * blanks of the full width and is what blank input gives. A time is otherwise one more than the
 * hundredths of a second since midnight. The parsers write their result only when they return
 * true.
 */
#include "runtime/base/values.h"

#include <cstdio>

#include "runtime/base/date.h"

namespace vek {

std::string clip(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

std::string pad(std::string_view s, size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Unlike pad, this cuts on the left when the text is too long: "12345" in 3 positions gives "345".
std::string rightAlign(std::string_view s, size_t width) {
  if (s.size() >= width) return std::string(s.substr(s.size() - width));
  return std::string(width - s.size(), ' ') + std::string(s);
}

// Blanks at both ends go first, so text that is already padded is centred by what it shows: "abc"
// in 8 gets 2 blanks before it and 3 after.
std::string centre(std::string_view s, size_t width) {
  std::string t = clip(s);
  size_t b = t.find_first_not_of(' ');
  t = b == std::string::npos ? "" : t.substr(b);
  if (t.size() >= width) return t.substr(0, width);
  size_t left = (width - t.size()) / 2;
  return std::string(left, ' ') + t + std::string(width - t.size() - left, ' ');
}

bool isBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

namespace {
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

std::string formatDate11(int32_t date) {
  if (date == 0) return std::string(11, ' ');
  Mdy d = mdyOf(date);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %2d,%04d", kMonths[d.month - 1], d.day, d.year);
  return pad(buf, 11);
}

std::string formatMmDdYy(int32_t date) {
  if (date == 0) return std::string(8, ' ');
  Mdy d = mdyOf(date);
  char buf[32];
  // The remainder of a negative year is negative in C++, so 100 is added and the remainder taken
  // again to keep two plain digits.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", d.month, d.day, ((d.year % 100) + 100) % 100);
  return buf;
}

bool parseMmDdYy(std::string_view text, int32_t today, int32_t* date) {
  std::string digitsOnly;
  for (char c : text) {
    if (c >= '0' && c <= '9') digitsOnly.push_back(c);
    else if (c != '/' && c != ' ') return false;
  }
  if (digitsOnly.empty()) { *date = 0; return true; }
  // Separators are dropped without a look at their place, so the digits alone decide: "01 05 26"
  // passes, but "1/5/26" has only four digits and is refused.
  if (digitsOnly.size() != 6) return false;
  int m = std::stoi(digitsOnly.substr(0, 2)), d = std::stoi(digitsOnly.substr(2, 2)),
      yy = std::stoi(digitsOnly.substr(4, 2));
  if (m == 0 && d == 0 && yy == 0) { *date = 0; return true; }
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  int thisYear = yearOf(today);
  // The year starts in today's century and moves by at most one. With today in 2026, 46 stays 2046
  // and 47 becomes 1947; with today in 2095, 10 starts as 2010, which is 80 or more years back,
  // and becomes 2110.
  int year = thisYear / 100 * 100 + yy;
  if (year > thisYear + 20) year -= 100;
  else if (year <= thisYear - 80) year += 100;
  int32_t result = dateOf(m, d, year);
  if (monthOf(result) != m) return false;  // 02/30 and the like
  *date = result;
  return true;
}

std::string formatHhMm(int32_t time) {
  if (time == 0) return std::string(5, ' ');
  int64_t cs = int64_t{time} - 1;  // a time read from a file may be any number
  int h = static_cast<int>(cs / 360000 % 24), m = static_cast<int>(cs / 6000 % 60);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d", h, m);
  return buf;
}

std::string formatHhMmSs(int32_t time) {
  if (time == 0) return std::string(8, ' ');
  // Taking off the 1 gives hundredths since midnight: 3270701 becomes 3270700, which is 9 hours, 5
  // minutes and 7 seconds.
  int64_t cs = int64_t{time} - 1;
  int h = static_cast<int>(cs / 360000 % 24), m = static_cast<int>(cs / 6000 % 60),
      s = static_cast<int>(cs / 100 % 60);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d:%02d", h, m, s);
  return buf;
}

// Reads "h:mm" or "hh:mm" (blanks around allowed) and nothing else.
bool parseHhMm(std::string_view text, int32_t* time) {
  std::string t = clip(text);
  size_t start = t.find_first_not_of(' ');
  if (start == std::string::npos) { *time = 0; return true; }
  t = t.substr(start);
  size_t colon = t.find(':');
  auto allDigits = [](const std::string& s) {
    return !s.empty() && s.size() <= 2 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (colon == std::string::npos) return false;
  std::string hh = t.substr(0, colon), mm = t.substr(colon + 1);
  // The hour may have one digit but the minutes need two, so "8:05" is read and "8:5" is not. The
  // digit test also keeps std::stoi from throwing.
  if (!allDigits(hh) || mm.size() != 2 || !allDigits(mm)) return false;
  int h = std::stoi(hh), m = std::stoi(mm);
  if (h > 23 || m > 59) return false;
  *time = timeOf(h, m);
  return true;
}

std::string formatNumber(int64_t n, size_t width) {
  std::string s = digits(n);
  // The minus sign takes a position as well. Without this test rightAlign would drop leading
  // digits and show 1234 in 3 positions as 234.
  if (s.size() > width) return std::string(width, '*');
  return rightAlign(s, width);
}

std::string digits(int64_t n) { return std::to_string(n); }

}  // namespace vek
