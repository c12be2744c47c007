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

}  // namespace vek
