// The merge engine and the address lines: letter bytes and a patient in,
// printer bytes out.
#include <gtest/gtest.h>

#include "recalls/label.h"
#include "recalls/merge_engine.h"

namespace vek {
namespace {

// Checks pure text functions, with no screen or files involved. mergeLinesOf turns an Addressee
// into the address lines that mergeLetter puts in place of a letter's codes, while the label
// functions build their own fixed-width lines from the same record. Each test starts from this
// addressee and changes the fields it needs.
Addressee johnSmith() {
  Addressee a;
  a.sex = "M";
  // Text fields carry trailing blanks, as fixed-width records do, so the results also show that
  // these are trimmed.
  a.first = "John        ";
  a.last = "Smith           ";
  a.address = "12 Elm Street             ";
  a.city = "SPRINGFIELD       ";
  a.state = "IL";
  // The zip is a number, so its leading zero must be restored in print: 2704 becomes "02704". A
  // zip4 of 0 means no suffix.
  a.zip = 2704;
  a.zip4 = 0;
  return a;
}

TEST(MergeEngineTest, ReplacesCodesAsTheLetterSays) {
  const MergeLines lines = mergeLinesOf(johnSmith());
  struct Case { std::string letter, printed; };
  // A code is four bytes: "##", a command and a digit. "@" inserts a line and "&1" the name with a
  // comma; other combinations vanish. In the last row the literal is split because "\012" would be
  // read as one octal escape, and the explicit lengths keep the NUL byte.
  const Case cases[] = {
      {"Dear ##&1\r\n", "Dear Mr. John Smith,\r\n"},
      {"##@1|##@2|##@3|##@4|", "Mr. John Smith|12 Elm Street|SPRINGFIELD, IL 02704||"},
      {"Price #5 today", "Price #5 today"},
      {"a##@7b##x1c##&2d##@0e", "abcde"},
      {"##@", ""},       // a code cut off by the end
      {"x##@1##&", "xMr. John Smith"},
      {"end#", "end"},   // a lone "#" as the last byte
      {"##", ""},
      {"#\n#", "#\n"},
      {"###@1", "1"},    // "#" as the command and "@" as the digit: nothing
      {"##@a", ""},      // a non-digit counts as 0
      {"", ""},
      {std::string("nul\0##@2\xFF", 9), std::string("nul\0" "12 Elm Street\xFF", 18)},
  };
  for (const Case& c : cases) EXPECT_EQ(mergeLetter(c.letter, lines), c.printed) << c.letter;
}

TEST(MergeEngineTest, MergeLinesDropTrailingBlanksAndCutAtThirty) {
  Addressee a = johnSmith();
  a.sex = " ";
  a.zip4 = 42;
  MergeLines m = mergeLinesOf(a);
  EXPECT_EQ(m.lines[0], " John Smith");  // a blank title leaves the leading blank
  EXPECT_EQ(m.lines[2], "SPRINGFIELD, IL 02704-0042");

  a.sex = "F";
  a.first = "Maximiliana ";
  a.last = "Featherstonehau";
  a.city = "NORTH LITTLE ROCKS";
  m = mergeLinesOf(a);
  // The full name has 31 characters, so its last letter goes. The city line is cut within the
  // suffix, leaving "-0" of "-0042".
  EXPECT_EQ(m.lines[0], "Ms. Maximiliana Featherstoneha");
  EXPECT_EQ(m.lines[2], "NORTH LITTLE ROCKS, IL 02704-0");
  EXPECT_EQ(m.lines[3], "");
}

TEST(LabelTest, PrintsSixLinesWithTheThreeTextLines) {
  struct Case { std::string sex; int32_t zip4; std::string nameLine, cityLine; };
  const Case cases[] = {
      {"M", 0, "Mr. John Smith", "SPRINGFIELD  IL 02704"},
      {"F", 1234, "Ms. John Smith", "SPRINGFIELD  IL 02704-1234"},
      {" ", 7, "    John Smith", "SPRINGFIELD  IL 02704-0007"},
      {"X", 0, "    John Smith", "SPRINGFIELD  IL 02704"},
  };
  for (const Case& c : cases) {
    Addressee a = johnSmith();
    a.sex = c.sex;
    a.zip4 = c.zip4;
    // The name is padded to 35 columns, the other two lines to 34. Unlike in a letter, an absent
    // title keeps its four columns, and two blanks replace the comma after the city.
    std::string expected = "\n\r  " + c.nameLine + std::string(35 - c.nameLine.size(), ' ') +
                           "\n\r  12 Elm Street" + std::string(21, ' ') +
                           "\n\r  " + c.cityLine + std::string(34 - c.cityLine.size(), ' ') +
                           "\n\n\n\r\r";
    EXPECT_EQ(labelBytes(a), expected) << "sex '" << c.sex << "'";
  }
}

TEST(LabelTest, LongLinesAreCutToTheirWidths) {
  Addressee a = johnSmith();
  a.first = "Maximiliana ";
  a.last = "Featherstonehaug";
  a.city = "NORTH LITTLE ROCKS";
  a.state = "AR";
  a.zip = 72114;
  a.zip4 = 9999;
  EXPECT_EQ(labelNameLine(a), "Mr. Maximiliana Featherstonehaug   ");
  EXPECT_EQ(labelNameLine(a).size(), 35u);
  // 18 + 2 + 2 + 1 + 10 makes 33 characters, so one blank fills the line to 34.
  EXPECT_EQ(labelCityLine(a), "NORTH LITTLE ROCKS  AR 72114-9999 ");
  a.city = "NORTH LITTLE ROCKSS";  // a longer field than the file holds still fits
  EXPECT_EQ(labelCityLine(a).size(), 34u);
}

}  // namespace
}  // namespace vek
