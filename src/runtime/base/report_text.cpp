/*
 * Goes through the report once, byte by byte, and tests the kept controls before the code page
 * lookup, because code page 437 has pictures for control codes too.
 */
#include "runtime/base/report_text.h"

#include "runtime/base/cp437.h"

namespace vek {

std::string reportAsText(std::string_view report) {
  std::string text;
  text.reserve(report.size());
  for (char c : report) {
    // A plain char may be signed, and a byte from 0x80 up would then fail the 0x20 test and be
    // lost.
    uint8_t b = static_cast<uint8_t>(c);
    if (b == '\n' || b == '\f' || b == '\t') {
      text += c;
    } else if (b >= 0x20 && b != 0x7F) {
      appendUtf8(cp437ToUnicode(b), &text);
    }
  }
  return text;
}

}  // namespace vek
