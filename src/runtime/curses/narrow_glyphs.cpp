// The stand-ins for code page 437 glyphs on terminals without UTF-8.

#include "runtime/curses/narrow_glyphs.h"

#include <array>
#include <string_view>

#include "runtime/base/cp437.h"

namespace vek {

namespace {

// Nearest ASCII of bytes 0x00-0x1F, then of 0x7F-0xFF, 16 to a line.
constexpr std::string_view kAsciiLow = " oo****o#o#oodd*><|!PS-|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "^"
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--%%!<>"   // 0xA0
    "###|++++++|+++++"   // 0xB0
    "++++-++++++++=++"   // 0xC0
    "+++++++++++#####"   // 0xD0
    "aBGpSsutOOOd8oen"   // 0xE0
    "=+><()/~o..vn2# ";  // 0xF0

// Letters of the line-drawing set for frames, shades and blocks, 0xB0-0xDF.
constexpr std::string_view kFrames =
    "aaaxuuukkuxkjjjk"   // 0xB0 shades, verticals, right tees, right corners
    "mvwtqnttmlvwtqnv"   // 0xC0
    "vwwmmllnnjl00000";  // 0xD0 ... corners, full and half blocks

static_assert(kAsciiLow.size() == 0x20 && kAsciiHigh.size() == 0x81 && kFrames.size() == 0x30);

constexpr std::array<char, 256> lineDrawingTable() {
  std::array<char, 256> t{};
  for (size_t i = 0; i < kFrames.size(); ++i) t[0xB0 + i] = kFrames[i];
  t[0x04] = '`';  // diamond
  t[0x07] = '~';  // bullet
  t[0x18] = '-';  // arrows: up, down, right, left
  t[0x19] = '.';
  t[0x1A] = '+';
  t[0x1B] = ',';
  t[0x9C] = '}';  // pound sterling
  t[0xE3] = '{';  // pi
  t[0xF1] = 'g';  // plus-minus
  t[0xF2] = 'z';  // greater or equal
  t[0xF3] = 'y';  // less or equal
  t[0xF8] = 'f';  // degree
  t[0xF9] = '~';  // bullet operator
  return t;
}

constexpr std::array<char, 256> kLineDrawing = lineDrawingTable();

}  // namespace

char asciiGlyph(uint8_t b) {
  if (b < 0x20) return kAsciiLow[b];
  if (b < 0x7F) return static_cast<char>(b);
  return kAsciiHigh[b - 0x7F];
}

NarrowGlyph narrowGlyph(uint8_t b, bool (*in_charset)(char32_t)) {
  const char acs = kLineDrawing[b];
  if (b >= 0xB0 && b <= 0xDF) return {static_cast<char32_t>(acs), true};
  const char32_t cp = cp437ToUnicode(b);
  if (in_charset(cp)) return {cp, false};
  if (acs != 0) return {static_cast<char32_t>(acs), true};
  return {static_cast<char32_t>(asciiGlyph(b)), false};
}

}  // namespace vek
