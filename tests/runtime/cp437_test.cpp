// Code page 437 glyphs and the way back from captured UTF-8.

#include "runtime/base/cp437.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <set>

namespace vek {
namespace {

TEST(Cp437Test, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'},
      {0x10, U'\u25BA'}, {0x11, U'\u25C4'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
      {0x20, U' '},      {'A', U'A'},       {0x7E, U'~'},      {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xBA, U'\u2551'},
      {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDC, U'\u2584'},
      {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437ToUnicode(c.byte), c.glyph) << "byte " << int(c.byte);
  }
}

// Every byte but 0 has a glyph of its own, no glyph is a control character,
// and each takes exactly one terminal column; otherwise a row of the screen
// would shift or a byte would reach the terminal raw.
TEST(Cp437Test, EveryByteIsOneVisibleColumn) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t g = cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << "byte " << b;
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(g)), 1) << "byte " << b;
    if (b != 0) {
      EXPECT_TRUE(seen.insert(g).second) << "byte " << b << " shares its glyph";
    }
  }
}

TEST(Cp437Test, RoundTripThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(utf8ToCp437(cp437ToUtf8(all)), all);
  // Byte 0 is drawn as a blank and comes back as one.
  EXPECT_EQ(utf8ToCp437(cp437ToUtf8(std::string(1, '\0'))), " ");
}

TEST(Cp437Test, CapturedLineBackToBytes) {
  EXPECT_EQ(utf8ToCp437("\u2554\u2550\u2550\u2557 M \u25BA"), "\xC9\xCD\xCD\xBB M \x10");
  // No glyph, or broken UTF-8: the stand-in character, one per character.
  EXPECT_EQ(utf8ToCp437("a\u20ACb"), "a?b");
  EXPECT_EQ(utf8ToCp437("a\xE2\x95z", '#'), "a##z");
  EXPECT_EQ(utf8ToCp437("\xFF"), "?");
}

TEST(Cp437Test, UnicodeToCp437) {
  EXPECT_EQ(unicodeToCp437(U' '), 32);
  EXPECT_EQ(unicodeToCp437(U'\u2591'), 0xB0);
  EXPECT_EQ(unicodeToCp437(U'\u263A'), 0x01);
  EXPECT_EQ(unicodeToCp437(U'\u20AC'), -1);
}

}  // namespace
}  // namespace vek
