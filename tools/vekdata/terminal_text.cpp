/*
 * Turns bytes of unknown origin into text for a terminal, and writes UTF-8 text out in the
 * locale's character set. The first path decodes one sequence at a time and either copies it or
 * spells it out as a code. The second converts the whole text before writing, so a character the
 * set lacks stops it with no partial output.
 */
#include "terminal_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/base/charset.h"
#include "runtime/env/env.h"

namespace vek {

namespace {

std::string codeOf(unsigned cp) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "U+%04X", cp);
  return buf;
}

std::string byteOf(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", b);
  return buf;
}

// The length of the UTF-8 sequence at `s` (0 when it is not one) and its code.
size_t decode(std::string_view s, unsigned* cp) {
  unsigned char b = static_cast<unsigned char>(s[0]);
  // The lead byte's high bits give the length; s must not be empty. For E2 82 AC, n is 3, the mask
  // 0x7F >> 3 keeps 2, and two six-bit steps give 0x20AC.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || s.size() < n) return 0;
  unsigned v = n == 1 ? b : b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c >> 6) != 2) return 0;
    v = v << 6 | (c & 0x3F);
  }
  // The smallest code each length may carry, indexed by n, refuses overlong forms: C0 80 decodes
  // to 0, below 0x80.
  static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

}  // namespace

std::string terminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    unsigned cp = 0;
    size_t n = decode(text, &cp);
    // Only one byte is consumed on failure, so decoding resumes at the next: E2 followed by 41
    // shows as \xE2 and then A.
    if (n == 0) {
      out += byteOf(static_cast<unsigned char>(text[0]));
      n = 1;
    } else if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp < 0xA0)) {
      out += codeOf(cp);
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

void writeInLocale(const std::string& utf8, const std::string& what) {
  std::string text;
  if (Status s = utf8ToCharset(utf8, currentEnv().textCharset(), &text); !s.ok())
    throw std::runtime_error(what + " cannot be written in the locale's character set: " + s.text +
                             "; write it in a UTF-8 locale (LC_ALL=C.UTF-8).");
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Output is buffered, so a full disk or closed pipe may show only at the flush.
  if (std::fflush(stdout) != 0)
    throw std::runtime_error(what + " could not be written: " + std::string(std::strerror(errno)) + ".");
}

}  // namespace vek
