// Laying out a message and its prompt on the message line.

#include "runtime/screen/message_line.h"

namespace vek {

// Width 0 gives no lines; with a larger width there is at least one.
std::vector<std::string> wrapWords(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(i, end - i);
    i = end + 1;
    // The 1 is the joining blank: at width 10, "hello" and "world" need 5 + 1 + 5 = 11, so "world"
    // starts a new line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    // At width 4, "abcdefghij" leaves "abcd" and "efgh" as lines, and "ij" stays open for the next
    // word.
    while (line.size() > width) {
      lines.push_back(line.substr(0, width));
      line.erase(0, width);
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> layOutMessage(std::string_view text,
                                       std::span<const std::string_view> prompts, size_t width) {
  std::vector<std::string> lines;
  if (text.size() <= width) {
    lines.emplace_back(text);
  } else {
    lines = wrapWords(text, width);
  }
  // This refers into the vector, so it must not be used once a push_back below has run.
  std::string& last = lines.back();
  for (std::string_view prompt : prompts) {
    if (last.size() + prompt.size() <= width) {
      last += prompt;
      return lines;
    }
  }
  if (!prompts.empty()) {
    std::string alone(prompts.front());
    // " - press any key" becomes "Press any key", fit to stand alone.
    if (alone.rfind(" - ", 0) == 0) alone.erase(0, 3);
    if (!alone.empty() && alone[0] >= 'a' && alone[0] <= 'z') alone[0] = static_cast<char>(alone[0] - 'a' + 'A');
    for (const std::string& part : wrapWords(alone, width)) lines.push_back(part);
  }
  return lines;
}

}  // namespace vek
