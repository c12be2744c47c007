// Text of a character set into the files' code page and out again: the
// letters every set shares land on their code page 437 bytes, and whatever
// one side cannot hold is refused with the character or byte named.
#include "runtime/base/charset.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(CharsetTest, TextOfEachSetBecomesTheSameCodePageBytesOrIsRefusedByName) {
  struct Case {
    const char* charset;
    std::string text;
    std::string cp437;  // empty: refused with `why`
    const char* why;
  };
  const Case cases[] = {
      {"UTF-8", "M\xC3\x9CLLER Stra\xC3\x9F" "e \xC2\xBD", "M\x9ALLER Stra\xE1" "e \xAB", ""},
      {"ISO-8859-1", "M\xDCLLER Stra\xDF" "e \xBD", "M\x9ALLER Stra\xE1" "e \xAB", ""},
      {"utf8", "\xE2\x94\x82", "\xB3", ""},  // a frame line, which code page 437 has
      {"UTF-8", "\xC5\x81UKASZ", "", "the code page of the files has no '\xC5\x81' (U+0141)"},
      {"ISO-8859-15", "5 \xA4", "", "the code page of the files has no '\xE2\x82\xAC' (U+20AC)"},
      {"UTF-8", "A\tB", "", "the code page of the files has no U+0009"},
      {"UTF-8", "M\xDCLLER", "", "the byte 0xDC at position 2 is not UTF-8 text"},
      {"UTF-8", "\xC0\xAF", "", "the byte 0xC0 at position 1 is not UTF-8 text"},  // an overlong slash
      {"NO-SUCH-SET", "A", "", "the character set NO-SUCH-SET is not one this system can read or write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.text);
    std::string out;
    Status s = toCodePage(c.text, c.charset, &out);
    if (c.cp437.empty()) {
      EXPECT_EQ(s.code, kErrBadText);
      EXPECT_EQ(s.text, c.why);
    } else {
      ASSERT_TRUE(s.ok()) << s.text;
      EXPECT_EQ(out, c.cp437);
    }
  }
}

// Converted a block at a time, cut at every place (in the middle of a
// character too), a text comes out as it does whole, and a failure names the
// same position in the whole text.
TEST(CharsetTest, TextInBlocksConvertsAsItDoesWhole) {
  struct Case {
    const char* charset;
    std::string text;
  };
  const Case cases[] = {
      {"UTF-8", "M\xC3\x9CLLER \xE2\x94\x82 \xF0\x9F\x98\x80!"},
      {"ISO-8859-1", "M\xDCLLER Stra\xDF" "e"},
      {"UTF-16LE", std::string("M\0\xDC\0L\0", 6)},
      {"UTF-8", "ABC \xC3\x9C \xDC DEF"},     // a stray byte at position 8
      {"UTF-8", "ABC \xE2\x94"},              // a character cut by the end
      {"ISO-8859-6", "AB\xA1"},                 // a byte the set has no character for
  };
  for (const Case& c : cases) {
    std::string whole;
    Status expected = charsetToUtf8(c.text, c.charset, &whole);
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(std::string(c.charset) + " cut at " + std::to_string(cut));
      Utf8FromCharset blocks(c.charset);
      std::string out;
      Status s = blocks.convert(std::string_view(c.text).substr(0, cut), false, &out);
      if (s.ok()) s = blocks.convert(std::string_view(c.text).substr(cut), true, &out);
      EXPECT_EQ(s.code, expected.code);
      EXPECT_EQ(s.text, expected.text);
      if (expected.ok()) {
        EXPECT_EQ(out, whole);
      }
    }
  }
}

TEST(CharsetTest, UTF8GoesOutInTheLocalesSetOrIsRefusedByName) {
  std::string out;
  ASSERT_TRUE(utf8ToCharset("M\xC3\x9CLLER", "ISO-8859-1", &out).ok());
  EXPECT_EQ(out, "M\xDCLLER");
  Status s = utf8ToCharset("A \xE2\x94\x82 B", "ISO-8859-1", &out);
  EXPECT_EQ(s.code, kErrBadText);
  EXPECT_EQ(s.text, "the character set ISO-8859-1 has no '\xE2\x94\x82' (U+2502)");
}

}  // namespace
}  // namespace vek
