// Text from files and command lines made safe to show on a terminal: a control
// character (C0 but the line break, DEL, C1) shows as its code, "U+001B", and
// a byte that is not UTF-8 as "\xNN", so that no escape sequence in a CSV
// line or a file name reaches the terminal that runs vekdata.
#pragma once

#include <string>
#include <string_view>

namespace vek {

std::string terminalText(std::string_view text);

}  // namespace vek
