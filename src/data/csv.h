// CSV as RFC 4180 has it: fields separated by commas, records by CRLF or LF,
// a field in double quotes may hold commas, line breaks and doubled quotes.
// The parser is a pure function of the text, so a fuzz target can drive it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vek {

struct CsvRow {
  int line = 0;  // the line the row starts on, from 1
  std::vector<std::string> fields;
};

struct CsvError {
  int line = 0;
  std::string message;
};

// Parses `text` into rows; blank lines are skipped and a UTF-8 byte order mark
// at the start is ignored. False, with `error` set, on malformed quoting.
bool parseCsv(std::string_view text, std::vector<CsvRow>* rows, CsvError* error);

// A field as CSV: quoted when it holds a comma, a quote or a line break.
std::string csvField(std::string_view text);
std::string csvLine(const std::vector<std::string>& fields);  // with "\r\n"

}  // namespace vek
