// SHOW_TIME and DAYOFWK: the status line on row 25 (day, date, free memory and
// time), redrawn by the idle procedure while any screen waits for a key.
#include "frame/status_line.h"

#include <algorithm>
#include <string>

#include "frame/procedure_map.h"
#include "runtime/base/date.h"
#include "runtime/screen/runtime.h"
#include "runtime/base/values.h"

namespace vek {

namespace {

constexpr int kRow = 25;
constexpr const char kDayNames[] = "SunMonTueWedThuFriSat";
// Four positions of thousands of bytes: a machine with more than 9,999,999
// bytes free shows the largest figure that fits rather than a broken field.
constexpr int64_t kMostThousands = 9999;

std::string freeThousands() {
  int64_t thousands = std::clamp<int64_t>(rt().freeMemory() / 1000, 0, kMostThousands);
  return formatNumber(thousands, 4);
}

std::string dayName(int32_t date) {
  Value v = call("DAYOFWK", {int64_t{0}, int64_t{date}});
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string(10, ' ');
}

}  // namespace

// Texts are written into the colours already on the row, so a redraw that
// changes nothing leaves every cell as it was.
void SHOW_TIME() {
  Screen& s = scr();
  s.putText(kRow, 2, dayName(rt().clock().today()));
  s.putText(kRow, 6, formatDate11(rt().clock().today()));
  s.putText(kRow, 72, formatHhMmSs(rt().clock().timeOfDay()));
  s.putText(kRow, 65, freeThousands());
  s.putText(kRow, 69, "k");
}

std::string DAYOFWK(uint8_t, int32_t date) {
  int element = weekdayOf(date);  // 0 = Sunday
  return pad(std::string_view(kDayNames).substr(3 * element, 3), 10);
}

}  // namespace vek
