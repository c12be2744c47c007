// Text from files and command lines made safe to show on a terminal: a control
// character (C0 but the line break, DEL, C1) shows as its code, "U+001B", and
// a byte that is not UTF-8 as "\xNN", so that no escape sequence in a CSV
// line or a file name reaches the terminal that runs vekdata.
#pragma once

#include <string>
#include <string_view>

namespace vek {

std::string terminalText(std::string_view text);

// Writes the UTF-8 text `utf8` to standard output in the locale's character
// set; throws std::runtime_error naming it as `what` ("The export") when the
// set has not a character of it or the output cannot be written.
void writeInLocale(const std::string& utf8, const std::string& what);

}  // namespace vek
