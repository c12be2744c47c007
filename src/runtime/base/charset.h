// Text from outside and the files' code page: every text that enters the
// data files from outside (a command line, an imported CSV file) is written
// in a character set (the locale's: UTF-8, ISO-8859-1 ...) and stored as code
// page 437, and comes through here; so does text the tools write out in the
// locale's set. A character the other side cannot hold is refused by name,
// never replaced.
#pragma once

#include <string>
#include <string_view>

#include "runtime/base/status.h"

namespace vek {

// Whether `charset` names UTF-8 ("UTF-8", "utf8").
bool isUtf8Charset(std::string_view charset);

// Text of `charset` as code page 437 bytes: the one way text from outside is
// stored. Fails with kErrBadText on a character code page 437 has not ("the
// code page of the files has no 'Ł' (U+0141)") or on bytes that are not text
// of the set.
Status toCodePage(std::string_view text, const std::string& charset, std::string* cp437);

// Text of `charset` as UTF-8, and back; the same failures.
Status charsetToUtf8(std::string_view text, const std::string& charset, std::string* utf8);
Status utf8ToCharset(std::string_view utf8, const std::string& charset, std::string* text);

// UTF-8 text as code page 437 bytes.
Status utf8ToCodePage(std::string_view utf8, std::string* cp437);

// Text of `charset` as UTF-8 a block at a time, for a file read in pieces: a
// character cut by the end of one block is completed from the next, and a
// failure names its byte's position in the whole text, as charsetToUtf8 does.
class Utf8FromCharset {
 public:
  explicit Utf8FromCharset(std::string charset);
  ~Utf8FromCharset();
  Utf8FromCharset(const Utf8FromCharset&) = delete;
  Utf8FromCharset& operator=(const Utf8FromCharset&) = delete;

  // Appends `block`, the next bytes of the text, to `utf8` as UTF-8; `last`
  // for the final block (which may be empty).
  Status convert(std::string_view block, bool last, std::string* utf8);

 private:
  std::string charset_;
  void* iconv_ = nullptr;  // null for UTF-8, which is only checked
  std::string carry_;      // the start of a character cut by the last block
  size_t offset_ = 0;      // of carry_ in the whole text
};

}  // namespace vek
