#include "recalls/label.h"

#include <cstdio>

#include "runtime/base/values.h"

namespace vek {

std::string titleOf(std::string_view sex) {
  std::string s = clip(sex);
  if (s == "M") return "Mr.";
  if (s == "F") return "Ms.";
  return "   ";
}

// A number in a fixed count of digits; a value too wide for its field keeps
// its leading digits, as a fixed-width text field would.
static std::string fixedDigits(int32_t n, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, n < 0 ? 0 : n);
  return std::string(buf).substr(0, width);
}

std::string zipText(int32_t zip) { return fixedDigits(zip, 5); }

std::string zip4Text(int32_t zip4) { return "-" + fixedDigits(zip4, 4); }

std::string labelNameLine(const Addressee& a) {
  return pad(titleOf(a.sex) + " " + clip(a.first) + " " + a.last, 35);
}

std::string labelAddressLine(const Addressee& a) { return pad(a.address, 34); }

std::string labelCityLine(const Addressee& a) {
  std::string line = clip(a.city) + "  " + clip(a.state) + " " + zipText(a.zip);
  if (a.zip4 != 0) line += zip4Text(a.zip4);
  return pad(line, 34);
}

std::string labelBytes(const Addressee& a) {
  std::string out;
  out += "\n\r  " + labelNameLine(a);
  out += "\n\r  " + labelAddressLine(a);
  out += "\n\r  " + labelCityLine(a);
  out += "\n\n\n\r\r";
  return out;
}

}  // namespace vek
