// Value types, record layouts and date arithmetic.
#include <gtest/gtest.h>

#include <cstring>

#include "data/data_files.h"
#include "runtime/base/date.h"
#include "runtime/keyed/value_types.h"

namespace vek {
namespace {

// A Str has a fixed width: raw() gives all of it with the blanks that fill it, while text() drops
// the trailing ones. Text that is too long loses its end without an error, so "abcdefg" becomes
// "abcde".
TEST(StrTest, PadsCutsAndTrims) {
  Str<5> s;
  s = "ab";
  EXPECT_EQ(s.raw(), "ab   ");
  EXPECT_EQ(s.text(), "ab");
  s = "abcdefg";
  EXPECT_EQ(s.raw(), "abcde");
  s = " x ";
  EXPECT_EQ(s.text(), " x");  // leading blanks are text
  EXPECT_FALSE(s.isBlank());
  s = "";
  EXPECT_TRUE(s.isBlank());
  EXPECT_EQ(s.text(), "");
}

// The byte order is part of the record format, so it is tested on the bytes themselves: the lowest
// comes first, and -2, which is 0xFFFFFFFE, starts with 0xFE.
TEST(LongTest, IsLittleEndian) {
  Long l;
  l = 0x01020304;
  EXPECT_EQ(l.bytes[0], 0x04);
  EXPECT_EQ(l.bytes[3], 0x01);
  l = -2;
  EXPECT_EQ(l.get(), -2);
  EXPECT_EQ(l.bytes[0], 0xFE);
}

// The limit is the number of digits, whatever the sign. INT64_MIN is among the cases because its
// positive counterpart does not fit in 64 bits, so simply negating it would overflow.
TEST(DecTest, HoldsItsDigitsAndRefusesMore) {
  struct Case {
    int64_t value;
    bool fits11, fits13;
  };
  const Case cases[] = {
      {0, true, true},
      {99999999999, true, true},          // 11 nines
      {-99999999999, true, true},
      {100000000000, false, true},        // 12 digits
      {9999999999999, false, true},       // 13 nines
      {-9999999999999, false, true},
      {10000000000000, false, false},     // 14 digits
      {INT64_MIN, false, false},
  };
  for (const Case& c : cases) {
    Dec<11> d11;
    Dec<13> d13;
    // Both fields start at 7, a value no case uses, so a refused set() that stored something or
    // cleared the field would show.
    ASSERT_TRUE(d11.set(7));
    ASSERT_TRUE(d13.set(7));
    EXPECT_EQ(d11.set(c.value), c.fits11) << c.value;
    EXPECT_EQ(d11.get(), c.fits11 ? c.value : 7) << "a refused value leaves the field as it was";
    EXPECT_EQ(d13.set(c.value), c.fits13) << c.value;
    EXPECT_EQ(d13.get(), c.fits13 ? c.value : 7);
  }
}

TEST(DecTest, PackedLayoutHighNibbleFirstSignLast) {
  Dec<11> d;
  ASSERT_TRUE(d.set(-12345));
  // Eleven digits and a sign make 12 half-bytes, so 6 bytes: 00000012345 followed by D, the sign
  // for negative, gives 00 00 00 12 34 5D.
  const uint8_t expected[6] = {0x00, 0x00, 0x00, 0x12, 0x34, 0x5D};
  EXPECT_EQ(std::memcmp(d.bytes, expected, 6), 0);
  uint8_t zeros[6] = {};
  std::memcpy(d.bytes, zeros, 6);  // an all-zero area reads as 0
  EXPECT_EQ(d.get(), 0);
}

// Holds each layout table to fixed sizes and counts. A changed number here means that records
// already on disk would be read differently.
TEST(LayoutTest, FieldsMatchTheRecordStructs) {
  struct Expect {
    const FileLayout* layout;
    int recordSize, fields, memoSize, keys;
  };
  const Expect expects[] = {{&dailyLayout(), 1286, 4, 1260, 1},
                            {&patientLayout(), 326, 26, 156, 4},
                            {&recallLayout(), 11, 2, 0, 2},
                            {&logoLayout(), 280, 6, 0, 0},
                            {&commLayout(), 12, 4, 0, 0}};
  for (const Expect& e : expects) {
    EXPECT_EQ(e.layout->recordSize, e.recordSize) << e.layout->fileName;
    EXPECT_EQ(static_cast<int>(e.layout->fields.size()), e.fields) << e.layout->fileName;
    EXPECT_EQ(e.layout->memoSize, e.memoSize);
    EXPECT_EQ(static_cast<int>(e.layout->keys.size()), e.keys);
    // The end of the fields seen so far. Each field must start exactly there, so a gap or an
    // overlap fails at the field that causes it, and the last end must equal the record size. An
    // array field takes its size times its elements.
    int end = 0;
    for (const FieldDef& f : e.layout->fields) {
      EXPECT_EQ(f.offset, end) << e.layout->fileName << " " << f.name << " follows the field before it";
      end = f.offset + f.size * f.elements;
    }
    EXPECT_EQ(end, e.recordSize) << e.layout->fileName;
  }
  const FileLayout& pat = patientLayout();
  EXPECT_EQ(pat.keys[PAT_NAME_KEY].name, "NAME_KEY");
  // A key's components are indexes into the layout's fields, so the second part of NAME_KEY is
  // looked up in two steps.
  EXPECT_EQ(pat.fields[pat.keys[PAT_NAME_KEY].components[1]].name, "ACCT_ID");
  EXPECT_FALSE(pat.keys[PAT_A1_KEY].unique);
  EXPECT_EQ(recallLayout().keys[RCL_PAT_KEY].name, "PAT_KEY");
  EXPECT_TRUE(logoLayout().ownerProtected);
  // The name is found although it is in lower case, and the result is the layout object itself,
  // not a copy. An unknown name gives a null pointer, which callers must expect.
  EXPECT_EQ(layoutOfFile("patient.dat"), &pat);
  EXPECT_EQ(layoutOfFile("NOTES.DAT"), nullptr);
}

// Day 4 falls on a Thursday, weekday 4 when Sunday is 0, so the remainder of a day number divided
// by 7 is its weekday.
TEST(DateTest, DayFourIsTheFirstOf1801AndSundaysAreZero) {
  EXPECT_EQ(dateOf(1, 1, 1801), 4);
  EXPECT_EQ(weekdayOf(dateOf(1, 1, 1801)), 4);   // a Thursday
  EXPECT_EQ(weekdayOf(dateOf(1, 1, 2000)), 6);   // a Saturday
  EXPECT_EQ(weekdayOf(dateOf(3, 1, 2026)), 0);   // a Sunday
  EXPECT_EQ(weekdayOf(dateOf(12, 25, 1900)), 2); // a Tuesday
}

// Counts days across the end of February: 1 from 28 February to 1 March means no leap day lies
// between, 2 means there is one. 1900 and 2000 cover both sides of the rule for century years.
TEST(DateTest, LeapYearsFollowTheGregorianRule) {
  EXPECT_EQ(dateOf(3, 1, 1900) - dateOf(2, 28, 1900), 1);  // 1900 is not a leap year
  EXPECT_EQ(dateOf(3, 1, 2000) - dateOf(2, 28, 2000), 2);  // 2000 is
  EXPECT_EQ(dateOf(3, 1, 2024) - dateOf(2, 28, 2024), 2);
  EXPECT_EQ(dateOf(1, 1, 2025) - dateOf(1, 1, 2024), 366);
  EXPECT_EQ(mdyOf(dateOf(2, 29, 2024)).day, 29);
}

// Out-of-range months and days carry into the next or previous unit instead of failing. Month -11
// of 2025 lies 12 months before January 2025, so it is January 2024; month 25 lies 24 months after
// it, so January 2027.
TEST(DateTest, MonthsAndDaysOutsideTheirRangeRoll) {
  EXPECT_EQ(dateOf(13, 1, 2025), dateOf(1, 1, 2026));
  EXPECT_EQ(dateOf(0, 15, 2025), dateOf(12, 15, 2024));
  EXPECT_EQ(dateOf(-11, 1, 2025), dateOf(1, 1, 2024));
  EXPECT_EQ(dateOf(25, 1, 2025), dateOf(1, 1, 2027));
  EXPECT_EQ(dateOf(3, 0, 2024), dateOf(2, 29, 2024));  // the day before 1 March
  EXPECT_EQ(dateOf(1, 0, 2025), dateOf(12, 31, 2024));
  EXPECT_EQ(dateOf(1, 32, 2025), dateOf(2, 1, 2025));
}

// Walks every day of 600 years, so each month's end and the century years from 1900 to 2400 are
// covered. ASSERT stops at the first bad day instead of reporting all those that follow.
TEST(DateTest, RoundTripsOverCenturies) {
  int32_t previous = dateOf(1, 1, 1801) - 1;
  for (int32_t d = dateOf(1, 1, 1801); d <= dateOf(12, 31, 2400); ++d) {
    Mdy mdy = mdyOf(d);
    ASSERT_EQ(dateOf(mdy.month, mdy.day, mdy.year), d);
    ASSERT_GE(mdy.day, 1);
    ASSERT_LE(mdy.day, 31);
    ASSERT_EQ(d, previous + 1);
    previous = d;
  }
}

}  // namespace
}  // namespace vek
