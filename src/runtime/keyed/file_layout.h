// The description of a keyed data file: its record layout, memo and keys. The
// keyed-file service needs nothing else to store, index, clear and export it.
#pragma once

#include <string>
#include <vector>

#include "runtime/keyed/side_table.h"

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

struct FileLayout {
  std::string fileName;  // "PATIENT.DAT"
  std::string prefix;    // "PAT"; empty for the settings files
  int recordSize = 0;
  std::vector<FieldDef> fields;
  int memoSize = 0;  // 0: no memo
  std::string memoName;
  std::vector<KeyDef> keys;
  bool ownerProtected = false;  // opened with the owner password (LOGO.SET)
  std::vector<SideTable> sideTables;  // kept beside the records (side_table.h)
};

}  // namespace vek
