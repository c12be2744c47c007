// Fuzzes the entry pictures: mm/dd/yy dates read in a window around today and
// hh:mm times. Whatever is typed, a reading that succeeds gives a real date or
// time of day whose picture reads back the same, and one that fails leaves
// the value alone. The display pictures take any number a file may hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "runtime/base/date.h"
#include "runtime/base/values.h"

namespace {

constexpr int32_t kUntouched = -12345;

std::string digitsOf(const std::string& text) {
  std::string d;
  for (char c : text)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

void checkDateEntry(const std::string& text, int32_t today) {
  int32_t date = kUntouched;
  if (!vek::parseMmDdYy(text, today, &date)) {
    FUZZ_CHECK(date == kUntouched, "a refused date entry changed the value");
    return;
  }
  if (date == 0) {
    const std::string d = digitsOf(text);
    FUZZ_CHECK(d.empty() || d == "000000", "\"%s\" reads as no date", text.c_str());
    return;
  }
  const vek::Mdy mdy = vek::mdyOf(date);
  const int thisYear = vek::yearOf(today);
  FUZZ_CHECK(mdy.year > thisYear - 80 && mdy.year <= thisYear + 20, "\"%s\" in %d reads as the year %d",
             text.c_str(), thisYear, mdy.year);
  const std::string picture = vek::formatMmDdYy(date);
  FUZZ_CHECK(digitsOf(picture) == digitsOf(text), "\"%s\" reads as %s", text.c_str(), picture.c_str());
  int32_t again = kUntouched;
  FUZZ_CHECK(vek::parseMmDdYy(picture, today, &again) && again == date, "%s does not read back as itself",
             picture.c_str());
}

void checkTimeEntry(const std::string& text) {
  int32_t time = kUntouched;
  if (!vek::parseHhMm(text, &time)) {
    FUZZ_CHECK(time == kUntouched, "a refused time entry changed the value");
    return;
  }
  if (time == 0) return;
  FUZZ_CHECK(time >= 1 && time < vek::timeOf(24, 0) && (time - 1) % vek::kTimeMinute == 0,
             "\"%s\" reads as %d, no minute of the day", text.c_str(), time);
  const std::string picture = vek::formatHhMm(time);
  int32_t again = kUntouched;
  FUZZ_CHECK(vek::parseHhMm(picture, &again) && again == time, "\"%s\" does not read back as itself",
             picture.c_str());
}

// A time from a file (a slot start, say) can be any number at all.
void checkTimePictures(int32_t time) {
  const std::string hm = vek::formatHhMm(time);
  const std::string hms = vek::formatHhMmSs(time);
  if (time >= 0) {
    FUZZ_CHECK(hm.size() == 5 && hms.size() == 8, "time %d shows as \"%s\" and \"%s\"", time, hm.c_str(),
               hms.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t today = in.ConsumeIntegralInRange<int32_t>(vek::dateOf(1, 1, 1900), vek::dateOf(12, 31, 9999));
  checkTimePictures(in.ConsumeIntegral<int32_t>());
  const std::string text = in.ConsumeRemainingBytesAsString();
  checkDateEntry(text, today);
  checkTimeEntry(text);
  return 0;
}
