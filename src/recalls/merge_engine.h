// The mail merge: a letter's bytes printed with its merge codes replaced by a
// patient's name and address. A merge code is "##", a command character and a
// digit: ##@1 to ##@4 print merge lines 1 to 4, ##&1 prints the name line and
// a comma; any other code prints nothing. A "#" not followed by another "#"
// prints with the byte after it. The engine is a pure function of bytes, so it
// can be fuzzed and timed on its own.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "recalls/label.h"

namespace vek {

// The four merge lines of one recall, already without their trailing blanks:
// name, street address, city line, and an always empty fourth line.
struct MergeLines {
  std::array<std::string, 4> lines;
};

MergeLines mergeLinesOf(const Addressee& a);

// Appends the letter with its codes replaced to *out. A code cut off by the
// end of the letter, and a lone "#" as its last byte, print nothing.
void appendMerged(std::string_view letter, const MergeLines& merge, std::string* out);
std::string mergeLetter(std::string_view letter, const MergeLines& merge);

}  // namespace vek
