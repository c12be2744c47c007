// Fuzzes the CSV import of vekdata: any text, read as CSV and then as the
// records of a data file. The parser and the importer either succeed or name
// a line of the text; what they read, written out again, reads back the same.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/csv.h"
#include "data/data_files.h"
#include "data/record_csv.h"
#include "fuzz_check.h"

namespace {

// Lines as the parser counts them at most: a lone CR ends a line as well.
int lineCount(std::string_view text) {
  int lines = 1;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  return lines;
}

void checkParse(std::string_view text) {
  std::vector<vek::CsvRow> rows;
  vek::CsvError error;
  const int lines = lineCount(text);
  if (!vek::parseCsv(text, &rows, &error)) {
    FUZZ_CHECK(error.line >= 1 && error.line <= lines, "error on line %d of %d", error.line, lines);
    FUZZ_CHECK(!error.message.empty(), "an error without a message");
    return;
  }
  int previous = 0;
  std::string written = "\xEF\xBB\xBF";  // a byte order mark, so that a field may begin with another
  for (const vek::CsvRow& row : rows) {
    FUZZ_CHECK(row.line > previous && row.line <= lines, "a row on line %d after one on line %d of %d", row.line,
               previous, lines);
    previous = row.line;
    written += vek::csvLine(row.fields);
  }
  std::vector<vek::CsvRow> again;
  FUZZ_CHECK(vek::parseCsv(written, &again, &error), "written rows do not parse: line %d: %s", error.line,
             error.message.c_str());
  FUZZ_CHECK(again.size() == rows.size(), "%zu rows written, %zu read back", rows.size(), again.size());
  for (size_t r = 0; r < rows.size(); ++r)
    FUZZ_CHECK(again[r].fields == rows[r].fields, "row %zu reads back differently", r + 1);
}

void checkImport(const vek::FileLayout& layout, std::string_view text) {
  std::vector<vek::CsvRecord> records;
  vek::CsvError error;
  const int lines = lineCount(text);
  if (!vek::recordsFromCsv(layout, text, &records, &error)) {
    FUZZ_CHECK(error.line >= 1 && error.line <= lines, "error on line %d of %d", error.line, lines);
    return;
  }
  std::string exported = vek::csvLine(vek::csvColumns(layout));
  for (const vek::CsvRecord& r : records) {
    FUZZ_CHECK(r.record.size() == static_cast<size_t>(layout.recordSize) &&
                   r.memo.size() == static_cast<size_t>(layout.memoSize),
               "a record of %zu bytes and a memo of %zu", r.record.size(), r.memo.size());
    FUZZ_CHECK(r.line >= 2 && r.line <= lines, "a record from line %d of %d", r.line, lines);
    exported += vek::csvLine(vek::csvValues(layout, r.record, r.memo));
  }
  std::vector<vek::CsvRecord> again;
  FUZZ_CHECK(vek::recordsFromCsv(layout, exported, &again, &error), "an export does not import: line %d: %s",
             error.line, error.message.c_str());
  FUZZ_CHECK(again.size() == records.size(), "%zu records exported, %zu imported", records.size(), again.size());
  for (size_t i = 0; i < records.size(); ++i) {
    FUZZ_CHECK(again[i].record == records[i].record, "record %zu changed its bytes on export and import", i + 1);
    FUZZ_CHECK(again[i].memo == records[i].memo, "the memo of record %zu changed on export and import", i + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the data file; the rest is the CSV text.
  const auto& layouts = vek::allLayouts();
  const vek::FileLayout& layout = *layouts[data[0] % layouts.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  checkParse(text);
  checkImport(layout, text);
  return 0;
}
