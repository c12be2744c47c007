// CSV as RFC 4180 has it: fields separated by commas, records by CRLF or LF,
// a field in double quotes may hold commas, line breaks and doubled quotes.
// The reader holds one row and a block of its input at a time, so a file of
// any size is read in bounded memory; the parser of a whole text is the same
// reader, a pure function of the text that a fuzz target can drive.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

struct CsvRow {
  int line = 0;  // the line the row starts on, from 1
  std::vector<std::string> fields;
  // Parallel to fields: true where the field was longer than the reader's
  // limit and holds only its first bytes.
  std::vector<bool> cut;
  // Every field of the row, also those past the reader's limit of fields,
  // which are counted but not kept.
  size_t count = 0;
};

struct CsvError {
  int line = 0;
  std::string message;
};

// Rows one at a time from a source of bytes. Blank lines are skipped and a
// UTF-8 byte order mark at the start is ignored.
class CsvReader {
 public:
  // Fills `buffer` with up to `size` bytes; 0 at the end of the input.
  using Source = std::function<size_t(char* buffer, size_t size)>;
  struct Limits {
    size_t fieldBytes = static_cast<size_t>(-1);  // a longer field keeps only these and is marked cut
    size_t fields = static_cast<size_t>(-1);      // further fields of a row are counted only
  };
  explicit CsvReader(Source source) : CsvReader(std::move(source), Limits{}) {}
  CsvReader(Source source, Limits limits);

  // The next row into `row`; false at the end of the input, or on malformed
  // quoting, when failed() is true and `error` says where and why.
  bool next(CsvRow* row, CsvError* error);
  bool failed() const { return failed_; }

 private:
  int peek() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_]);
  }
  int get() {
    int c = peek();
    if (c >= 0) ++at_;
    return c;
  }
  bool fill();
  bool fail(CsvError* error, int line, const char* message);

  Source source_;
  Limits limits_;
  std::vector<char> buffer_;
  size_t at_ = 0, end_ = 0;
  bool started_ = false;  // the byte order mark has been looked for
  bool drained_ = false;  // the source has ended
  bool failed_ = false;
  int line_ = 1;
};

// Parses `text` into rows as CsvReader reads them. False, with `error` set, on
// malformed quoting.
bool parseCsv(std::string_view text, std::vector<CsvRow>* rows, CsvError* error);

// A field as CSV: quoted when it holds a comma, a quote or a line break.
std::string csvField(std::string_view text);
std::string csvLine(const std::vector<std::string>& fields);  // with "\r\n"

}  // namespace vek
