// The description of a read-only view that a store keeps beside a file for
// report writers (any SQL tool, with nothing loaded): one readable column per
// field, text as UTF-8 without its trailing blanks, dates as ISO dates,
// numbers as numbers. A view reads the file's records, or the rows of a table
// the file keeps beside them (side_table.h). Each store renders it in its own
// SQL from this description.
#pragma once

#include <string>
#include <vector>

namespace vek {

struct FileLayout;

struct ViewColumn {
  enum class What {
    Field,          // `field` of the record; for a repeated field its element `element`
    Memo,           // the memo as text
    Element,        // the element of the view's repeated field that the row stands for, as text
    ElementNumber,  // its number, from 1
    ElementTime,    // its time of day as HH:MM: the looked-up record's `field` (a time)
                    // plus (number - 1) times its `second` field (minutes), within one day
    Lookup,         // `field` of the looked-up record (null without one)
    Column,         // column `field` of a side table's row, as `shows` says
  };
  // How a side table's column (a number or bytes) reads.
  enum class Shows {
    Number,         // the number
    NumberNotZero,  // the number; NULL for 0
    Utf8Text,       // bytes that are UTF-8 already, as text
    Cp437Text,      // code page 437 bytes as UTF-8 text, as a field's text reads
    IsoDate,        // a day number as YYYY-MM-DD; NULL for 0
    ClockTime,      // a time of day as HH:MM; NULL for 0
    IsoDateTime,    // a day number and the time of day of column `second` as YYYY-MM-DD HH:MM:SS
  };
  std::string name;  // lower case: "last", "date"
  What what = What::Field;
  int field = -1;
  int element = 0;
  int second = -1;  // the other field or column a value is made of (ElementTime, IsoDateTime)
  Shows shows = Shows::Number;
  bool required = false;  // rows whose text here is blank are left out
};

struct ViewDef {
  std::string name;  // "patients"
  std::vector<ViewColumn> columns;
  // A repeated field whose elements are the rows (one row per element);
  // -1: one row per record.
  int each = -1;
  // Another file read beside each row: its record whose `lookupField`
  // equals the row's `ownField`, or, with ownField -1, its record number 1.
  const FileLayout* lookup = nullptr;
  int ownField = -1;
  int lookupField = -1;
};

}  // namespace vek
