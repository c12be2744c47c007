// The PC screen on a terminal whose character set is not UTF-8 (Latin-1, or
// plain ASCII in the C locale): what stands in for each code page 437 glyph.
//
//   Frames, shades and blocks (0xB0-0xDF) are always drawn with the
//   terminal's line-drawing set, the letters of terminfo acsc that curses
//   draws as its ACS characters: single and double lines alike as the single
//   lines (ACS_HLINE, ACS_VLINE, the corners and tees, ACS_PLUS), the three
//   shades as ACS_CKBOARD, the full and half blocks of frames and shadows as
//   ACS_BLOCK. Curses itself falls back to ASCII (+ - | #) where the terminal
//   lacks one of them.
//   Every other glyph is the character itself where the locale's set has it
//   (the accented letters, £ ¥ ¢, ° ± ² µ ¶ § · ½ ¼ ¡ ¿ « » ß ÷ in Latin-1);
//   else a line-drawing character where one matches (• ACS_BULLET,
//   ♦ ACS_DIAMOND, the four arrows, π, ≤, ≥); else its nearest ASCII
//   character: ► as ">", ◄ as "<", ▲ "^", ▼ "v", ■ "#", é as "e", α as "a",
//   Σ as "S", ∞ as "8", ≡ as "=", the other symbols as "*", "o" or "#".
#pragma once

#include <cstdint>

namespace vek {

struct NarrowGlyph {
  char32_t ch = ' ';          // a character of the locale's set, or an acsc letter
  bool line_drawing = false;  // `ch` is a letter of the line-drawing set
};

// How code page 437 byte `b` is drawn where `in_charset` tells which Unicode
// characters the locale's character set holds.
NarrowGlyph narrowGlyph(uint8_t b, bool (*in_charset)(char32_t));

// The ASCII character nearest to the glyph of `b`.
char asciiGlyph(uint8_t b);

}  // namespace vek
