// Values: the text operations and display pictures the screens use. Dates are
// shown as "Mmm dd,yyyy" (11 characters) and entered as mm/dd/yy; times are
// shown as hh:mm or hh:mm:ss with a blank for a leading zero of the hour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vek {

std::string clip(std::string_view s);                  // trailing blanks removed
std::string pad(std::string_view s, size_t width);     // cut or blank-padded to width
std::string rightAlign(std::string_view s, size_t width);
std::string centre(std::string_view s, size_t width);  // extra blank goes to the right
bool isBlank(std::string_view s);

std::string formatDate11(int32_t date);  // "Jan  5,2026"; blanks for 0
std::string formatMmDdYy(int32_t date);  // "01/05/26"; blanks for 0
// Reads mm/dd/yy (or mmddyy). The two-digit year is taken in a window around
// `today`: a year more than 20 years ahead of today belongs to the century
// before. All blanks read as 0 (no date). False when it is no valid date.
bool parseMmDdYy(std::string_view text, int32_t today, int32_t* date);

std::string formatHhMm(int32_t time);    // " 8:00"; blanks for 0
std::string formatHhMmSs(int32_t time);  // " 9:05:07"
bool parseHhMm(std::string_view text, int32_t* time);

// A whole number right-aligned in `width` positions, leading zeros as blanks;
// a number too wide shows as '*'s rather than breaking the layout.
std::string formatNumber(int64_t n, size_t width);
std::string digits(int64_t n);  // plain digits, "-" for negatives

}  // namespace vek
