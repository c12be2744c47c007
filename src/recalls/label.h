// Addressing a recall: the patient fields that address labels and form
// letters use, and the six-line address label printed from the recall list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vek {

// The fields of a patient record as stored (blank padded), so that every line
// builder can decide itself which trailing blanks to drop.
struct Addressee {
  std::string sex, first, last, address, city, state;
  int32_t zip = 0;
  int32_t zip4 = 0;  // 0: no extension
};

// "Mr." for "M", "Ms." for "F", three blanks for anything else.
std::string titleOf(std::string_view sex);
// The five digits of a postal code, leading zeros kept.
std::string zipText(int32_t zip);
// The extension as printed after the postal code: "-" and four digits.
std::string zip4Text(int32_t zip4);

// The label's lines, cut or padded to their widths (35, 34, 34).
std::string labelNameLine(const Addressee& a);
std::string labelAddressLine(const Addressee& a);
std::string labelCityLine(const Addressee& a);

// One label on continuous stock: six line feeds in all, the three lines of
// text on the second, third and fourth of them, each indented two blanks.
std::string labelBytes(const Addressee& a);

}  // namespace vek
