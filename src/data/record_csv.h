// Records of any data file as CSV rows and back: the columns are the field
// names without prefix (a repeated field gives NAME1..NAMEn), then the memo;
// dates are YYYY-MM-DD, times HH:MM, 0 a blank; text is UTF-8 on the CSV side
// and code page 437 in the record. Pure functions, for vekdata and fuzzing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/csv.h"
#include "runtime/keyed/file_layout.h"

namespace vek {

struct CsvRecord {
  int line = 0;        // where the row starts in the CSV text
  std::string record;  // layout.recordSize bytes
  std::string memo;    // layout.memoSize bytes
};

std::vector<std::string> csvColumns(const FileLayout& layout);

// The values of one record in csvColumns() order.
std::vector<std::string> csvValues(const FileLayout& layout, std::string_view record, std::string_view memo);

// A date as the CSV has it (YYYY-MM-DD) and a time of day (HH:MM); "" for 0.
std::string csvDate(int64_t date);
std::string csvTime(int64_t time);

// The rows of CSV with a header row (any subset of the columns, in any order)
// as records of `layout`, one row at a time; columns left out stay blank or
// 0. A bad value is quoted in the error cut to kQuotedValueLimit characters.
class CsvRecords {
 public:
  // Where a column's value goes: a field element, or the memo (field == null).
  struct Target {
    const FieldDef* field = nullptr;
    int element = 0;
  };

  explicit CsvRecords(const FileLayout& layout);
  // Limits for a CsvReader under which no field or row that is cut could
  // have been a valid one.
  CsvReader::Limits readerLimits() const;
  bool header(const CsvRow& row, CsvError* error);
  bool record(const CsvRow& row, CsvRecord* out, CsvError* error) const;

 private:
  const FileLayout& layout_;
  std::vector<std::string> names_;  // of the header's columns
  std::vector<Target> columns_;
};

constexpr size_t kQuotedValueLimit = 80;

// Turns CSV text into records as CsvRecords does. False on the first bad row,
// with its line and what is wrong with it.
bool recordsFromCsv(const FileLayout& layout, std::string_view csv, std::vector<CsvRecord>* records,
                    CsvError* error);

}  // namespace vek
