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

// Turns CSV text with a header row (any subset of the columns, in any order)
// into records; columns left out stay blank or 0. False on the first bad row,
// with its line and what is wrong with it.
bool recordsFromCsv(const FileLayout& layout, std::string_view csv, std::vector<CsvRecord>* records,
                    CsvError* error);

}  // namespace vek
