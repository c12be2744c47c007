// The stand-ins for code page 437 glyphs on Latin-1 and ASCII terminals.

#include "runtime/curses/narrow_glyphs.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vek {
namespace {

bool latin1(char32_t cp) { return cp <= 0xFF; }
bool ascii(char32_t cp) { return cp <= 0x7F; }

TEST(NarrowGlyphsTest, Table) {
  const struct {
    uint8_t byte;
    NarrowGlyph in_latin1, in_ascii;
  } cases[] = {
      {'A', {U'A', false}, {U'A', false}},
      {0x00, {U' ', false}, {U' ', false}},
      // Frames, shades, blocks: the line-drawing set, whatever the locale.
      {0xC9, {U'l', true}, {U'l', true}},  // double corner as the single one
      {0xCD, {U'q', true}, {U'q', true}},
      {0xBA, {U'x', true}, {U'x', true}},
      {0xD9, {U'j', true}, {U'j', true}},
      {0xC5, {U'n', true}, {U'n', true}},
      {0xB0, {U'a', true}, {U'a', true}},  // light shade: the checker board
      {0xDB, {U'0', true}, {U'0', true}},  // full block
      {0xDF, {U'0', true}, {U'0', true}},  // the shadows' half blocks
      {0xDC, {U'0', true}, {U'0', true}},
      // The rest: the character where the set has it, else line drawing,
      // else the nearest ASCII.
      {0x82, {U'\u00E9', false}, {U'e', false}},  // é
      {0xE1, {U'\u00DF', false}, {U'B', false}},  // ß
      {0xF8, {U'\u00B0', false}, {U'f', true}},   // °
      {0x9C, {U'\u00A3', false}, {U'}', true}},   // £
      {0x10, {U'>', false}, {U'>', false}},       // ►
      {0x11, {U'<', false}, {U'<', false}},       // ◄
      {0x07, {U'~', true}, {U'~', true}},         // •
      {0xF2, {U'z', true}, {U'z', true}},         // ≥
      {0xE0, {U'a', false}, {U'a', false}},       // α
      {0x9E, {U'P', false}, {U'P', false}},       // ₧
      {0xFE, {U'#', false}, {U'#', false}},       // ■
  };
  for (const auto& c : cases) {
    const NarrowGlyph l = narrowGlyph(c.byte, latin1);
    const NarrowGlyph a = narrowGlyph(c.byte, ascii);
    EXPECT_EQ(l.ch, c.in_latin1.ch) << "Latin-1, byte " << int(c.byte);
    EXPECT_EQ(l.line_drawing, c.in_latin1.line_drawing) << "Latin-1, byte " << int(c.byte);
    EXPECT_EQ(a.ch, c.in_ascii.ch) << "ASCII, byte " << int(c.byte);
    EXPECT_EQ(a.line_drawing, c.in_ascii.line_drawing) << "ASCII, byte " << int(c.byte);
  }
}

// Every byte comes out as a visible character of the set or a letter of the
// line-drawing set: never a control character, never outside the set.
TEST(NarrowGlyphsTest, EveryByteIsVisibleInTheSet) {
  constexpr std::string_view kAcsLetters = "+,-.0`abcdefghijklmnopqrstuvwxyz{|}~";
  for (int b = 0; b < 256; ++b) {
    for (auto in_charset : {latin1, ascii}) {
      const NarrowGlyph g = narrowGlyph(static_cast<uint8_t>(b), in_charset);
      if (g.line_drawing) {
        EXPECT_NE(kAcsLetters.find(static_cast<char>(g.ch)), std::string_view::npos) << b;
      } else {
        EXPECT_TRUE(in_charset(g.ch)) << b;
        EXPECT_FALSE(g.ch < 0x20 || (g.ch >= 0x7F && g.ch < 0xA0)) << b;
      }
      const char c = asciiGlyph(static_cast<uint8_t>(b));
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
    }
  }
}

}  // namespace
}  // namespace vek
