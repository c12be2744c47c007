// The layout of the runtime's messages on the message line (row 24): the
// reason is always shown whole, and it is the prompt after it that gives way.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// `text` broken at blanks into lines of at most `width` characters; a word
// longer than a line is split over lines. Nothing of the text is left out.
std::vector<std::string> wrapWords(std::string_view text, size_t width);

// The lines that show `text` followed by the first of `prompts` (longest
// first, the last one usually empty) that fits after it, on lines of
// `width` characters. A text that fits on one line keeps one line, with a
// shorter prompt or none; a longer one is wrapped onto more lines and then
// takes the longest prompt that fits after its last word. When none fits
// (a list without an empty prompt), the first, without its " - ", takes a
// line of its own.
std::vector<std::string> layOutMessage(std::string_view text,
                                       std::span<const std::string_view> prompts, size_t width);

}  // namespace vek
