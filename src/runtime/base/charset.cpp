// Text of a character set to the files' code page and back: UTF-8 decoded
// here, any other set through the C library's iconv, and code page 437 from
// its own table (cp437.h).
#include "runtime/base/charset.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>

#include "runtime/base/cp437.h"

namespace vek {
namespace {

std::string codeOf(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

std::string byteOf(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

// A character as a message shows it: itself in quotes with its code when it
// is visible, else its code alone.
std::string named(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return codeOf(cp);
  std::string out = "'";
  appendUtf8(cp, &out);
  return out + "' (" + codeOf(cp) + ")";
}

// The length of the UTF-8 sequence at the front of `s` and its character; 0
// when it is none (a stray byte, an overlong form, a surrogate, a cut end).
size_t decodeOne(std::string_view s, char32_t* cp) {
  auto b = static_cast<unsigned char>(s[0]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || s.size() < n) return 0;
  char32_t v = n == 1 ? b : b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c >> 6) != 2) return 0;
    v = v << 6 | (c & 0x3F);
  }
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// `base`: the position of `text` in a longer one, which the message counts in.
Status notText(std::string_view text, size_t at, const std::string& charset, size_t base = 0) {
  return {kErrBadText, "the byte " + byteOf(static_cast<unsigned char>(text[at])) + " at position " +
                           std::to_string(base + at + 1) + " is not " + charset + " text"};
}

Status checkUtf8(std::string_view utf8) {
  for (size_t at = 0; at < utf8.size();) {
    char32_t cp = 0;
    size_t n = decodeOne(utf8.substr(at), &cp);
    if (n == 0) return notText(utf8, at, "UTF-8");
    at += n;
  }
  return {};
}

// iconv from one set to another, stopping at the first byte or character it
// cannot convert; `failedAt` is its position in `in`.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  bool convert(std::string_view in, std::string* out, size_t* failedAt) {
    out->clear();
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[4096];
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      out->append(buffer, static_cast<size_t>(outPtr - buffer));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) {
        *failedAt = in.size() - inLeft;
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t cd_;
};

Status unknownCharset(const std::string& charset) {
  return {kErrBadText, "the character set " + charset + " is not one this system can read or write"};
}

}  // namespace

bool isUtf8Charset(std::string_view charset) {
  std::string name(charset);
  return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

Status charsetToUtf8(std::string_view text, const std::string& charset, std::string* utf8) {
  if (isUtf8Charset(charset)) {
    if (Status s = checkUtf8(text); !s.ok()) return s;
    utf8->assign(text);
    return {};
  }
  Iconv iconv("UTF-8", charset);
  if (!iconv.ok()) return unknownCharset(charset);
  size_t at = 0;
  if (!iconv.convert(text, utf8, &at)) return notText(text, at, charset);
  return {};
}

Status utf8ToCharset(std::string_view utf8, const std::string& charset, std::string* text) {
  if (Status s = checkUtf8(utf8); !s.ok()) return s;
  if (isUtf8Charset(charset)) {
    text->assign(utf8);
    return {};
  }
  Iconv iconv(charset, "UTF-8");
  if (!iconv.ok()) return unknownCharset(charset);
  size_t at = 0;
  if (!iconv.convert(utf8, text, &at)) {
    char32_t cp = 0;
    decodeOne(utf8.substr(at), &cp);
    return {kErrBadText, "the character set " + charset + " has no " + named(cp)};
  }
  return {};
}

Status utf8ToCodePage(std::string_view utf8, std::string* cp437) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    char32_t cp = 0;
    size_t n = decodeOne(utf8.substr(at), &cp);
    if (n == 0) return notText(utf8, at, "UTF-8");
    at += n;
    int b = unicodeToCp437(cp);
    if (b < 0) return {kErrBadText, "the code page of the files has no " + named(cp)};
    out.push_back(static_cast<char>(b));
  }
  *cp437 = std::move(out);
  return {};
}

Status toCodePage(std::string_view text, const std::string& charset, std::string* cp437) {
  std::string utf8;
  if (Status s = charsetToUtf8(text, charset, &utf8); !s.ok()) return s;
  return utf8ToCodePage(utf8, cp437);
}

Utf8FromCharset::Utf8FromCharset(std::string charset) : charset_(std::move(charset)) {
  if (isUtf8Charset(charset_)) return;
  iconv_t cd = iconv_open("UTF-8", charset_.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_ = cd;
}

Utf8FromCharset::~Utf8FromCharset() {
  if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

Status Utf8FromCharset::convert(std::string_view block, bool last, std::string* utf8) {
  std::string text = carry_;
  text.append(block);
  carry_.clear();
  auto failedAt = [&](size_t at) { return notText(text, at, isUtf8Charset(charset_) ? "UTF-8" : charset_, offset_); };
  if (isUtf8Charset(charset_)) {
    size_t at = 0;
    while (at < text.size()) {
      char32_t cp = 0;
      size_t n = decodeOne(std::string_view(text).substr(at), &cp);
      if (n == 0) {
        // A sequence cut by the end of the block waits for the next one.
        auto lead = static_cast<unsigned char>(text[at]);
        size_t wanted = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        bool cut = wanted > 0 && text.size() - at < wanted;
        for (size_t i = at + 1; cut && i < text.size(); ++i) cut = (static_cast<unsigned char>(text[i]) >> 6) == 2;
        if (!cut || last) return failedAt(at);
        break;
      }
      at += n;
    }
    utf8->append(text, 0, at);
    carry_ = text.substr(at);
    offset_ += at;
    return {};
  }
  if (!iconv_) return unknownCharset(charset_);
  char* in = text.data();
  size_t inLeft = text.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = iconv(static_cast<iconv_t>(iconv_), &in, &inLeft, &out, &outLeft);
    utf8->append(buffer, static_cast<size_t>(out - buffer));
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    size_t at = text.size() - inLeft;
    if (errno == EINVAL && !last) {  // a character cut by the end of the block
      carry_ = text.substr(at);
      offset_ += at;
      return {};
    }
    return failedAt(at);
  }
  offset_ += text.size();
  return {};
}

}  // namespace vek
