// The description of a keyed data file: its record layout, memo and keys. The
// keyed-file service needs nothing else to store, index, clear and export it.
#pragma once

#include <string>
#include <vector>

namespace vek {

// GCC takes the enumerator Byte for a shadow of the value type Byte, though a
// scoped enumerator cannot clash with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class FieldType {
  String,   // STRING(n): n bytes padded with blanks
  Byte,     // unsigned 8 bits
  Short,    // signed 16 bits, little-endian
  Long,     // signed 32 bits, little-endian
  Decimal,  // DECIMAL(d): (d+1)/2 bytes of packed decimal with a sign
  Date,     // LONG day number, 0 = no date
  Time,     // LONG hundredths of a second since midnight plus 1, 0 = no time
};
#pragma GCC diagnostic pop

struct FieldDef {
  std::string name;  // without prefix, as in the layout tables: "LAST"
  FieldType type;
  int offset;        // byte position in the record
  int size;          // bytes of one element
  int elements = 1;  // repeated fields (APP:APPOINTMENT has 40)
  int digits = 0;    // for Decimal
};

struct KeyDef {
  std::string name;             // "NAME_KEY"
  std::vector<int> components;  // indexes into FileLayout::fields, in key order
  bool unique = true;           // false: duplicates allowed
};

struct FileLayout;

// A read-only view that a store keeps beside a file for report writers (any
// SQL tool, with nothing loaded): one readable column per field, text as
// UTF-8 without its trailing blanks, dates as ISO dates, numbers as
// numbers. Each store renders it in its own SQL from this description.
struct ViewColumn {
  enum class What {
    Field,        // `field` of the record; for a repeated field its element `element`
    Memo,         // the memo as text
    Element,      // the element of the view's repeated field that the row stands for, as text
    ElementNumber,// its number, from 1
    ElementTime,  // its time of day as HH:MM: the looked-up record's `field` (a time)
                  // plus (number - 1) times its `incrField` (minutes), within one day
    Lookup,       // `field` of the looked-up record (null without one)
  };
  std::string name;  // lower case: "last", "date"
  What what = What::Field;
  int field = -1;
  int element = 0;
  int incrField = -1;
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

struct FileLayout {
  std::string fileName;  // "PATIENT.DAT"
  std::string prefix;    // "PAT"; empty for the settings files
  int recordSize = 0;
  std::vector<FieldDef> fields;
  int memoSize = 0;  // 0: no memo
  std::string memoName;
  std::vector<KeyDef> keys;
  bool ownerProtected = false;  // opened with the owner password (LOGO.SET)
  std::vector<ViewDef> views;   // kept beside the file, current with every write
};

// A view of every field of `layout`, named by the fields in lower case, the
// memo (when there is one) last, one row per record.
ViewDef viewOfAllFields(const FileLayout& layout, const std::string& name);

}  // namespace vek
