// Code page 437, the character set of the PC text screen, and its mapping to
// Unicode. Every byte has a visible glyph: the control bytes 1-31 and 127 show
// the symbols the PC draws for them, so a control byte in data never reaches a
// terminal raw. Byte 0 is drawn as a blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vek {

// The Unicode code point drawn for code page 437 byte `b`.
char32_t cp437ToUnicode(uint8_t b);

// The code page 437 byte whose glyph is `cp`, or -1 when there is none.
// U+0020 gives 32 (not 0, which is only drawn as a blank).
int unicodeToCp437(char32_t cp);

// Appends the UTF-8 encoding of `cp` to `out`.
void appendUtf8(char32_t cp, std::string* out);

// The UTF-8 text that shows the code page 437 bytes `bytes`.
std::string cp437ToUtf8(std::string_view bytes);

// Turns UTF-8 text (for example a line captured from a terminal) back into
// code page 437 bytes. A character without a code page 437 glyph, or a
// malformed UTF-8 sequence, becomes `unknown`.
std::string utf8ToCp437(std::string_view utf8, char unknown = '?');

}  // namespace vek
