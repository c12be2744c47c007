#include "recalls/merge_engine.h"

#include <cstring>

#include "runtime/base/values.h"

namespace vek {

MergeLines mergeLinesOf(const Addressee& a) {
  // The title is a 32-character text of its own, hence its clip: a blank
  // title leaves the name line starting with one blank.
  std::string name = clip(titleOf(a.sex)) + " " + clip(a.first) + " " + a.last;
  std::string city = clip(a.city) + ", " + a.state + " " + zipText(a.zip);
  if (a.zip4 != 0) city += zip4Text(a.zip4);
  MergeLines m;
  m.lines[0] = clip(pad(name, 30));
  m.lines[1] = clip(pad(a.address, 30));
  m.lines[2] = clip(pad(city, 30));
  m.lines[3] = "";
  return m;
}

namespace {

// What one merge code prints; `digit` is the code's fourth byte.
void appendCode(char command, char digit, const MergeLines& merge, std::string* out) {
  int n = digit >= '0' && digit <= '9' ? digit - '0' : 0;
  if (command == '@' && n >= 1 && n <= 4) {
    out->append(merge.lines[n - 1]);
  } else if (command == '&' && n == 1) {
    out->append(merge.lines[0]);
    out->push_back(',');
  }
}

}  // namespace

void appendMerged(std::string_view letter, const MergeLines& merge, std::string* out) {
  const char* p = letter.data();
  const char* end = p + letter.size();
  out->reserve(out->size() + letter.size() + 64);
  while (p < end) {
    // Copy the plain run up to the next "#" in one piece.
    const char* hash = static_cast<const char*>(std::memchr(p, '#', end - p));
    if (!hash) {
      out->append(p, end - p);
      break;
    }
    out->append(p, hash - p);
    if (end - hash < 2) break;  // a lone "#" at the end
    if (hash[1] != '#') {
      out->append(hash, 2);
      p = hash + 2;
      continue;
    }
    if (end - hash < 4) break;  // a code cut off by the end
    appendCode(hash[2], hash[3], merge, out);
    p = hash + 4;
  }
}

std::string mergeLetter(std::string_view letter, const MergeLines& merge) {
  std::string out;
  appendMerged(letter, merge, &out);
  return out;
}

}  // namespace vek
