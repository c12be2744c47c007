/*
 * Splits a stream of bytes into CSV rows and turns fields back into CSV text. The reader looks one
 * byte ahead with peek() and takes it with get(); when the buffer runs dry, both lead to fill(),
 * which asks the source for more. next() builds a row from these bytes and counts lines for its
 * error messages. parseCsv() drives the same reader over a text in memory.
 */
#include "data/csv.h"

#include <algorithm>
#include <cstring>

namespace vek {

namespace {

constexpr size_t kBlock = 64 * 1024;

}  // namespace

CsvReader::CsvReader(Source source, Limits limits) : source_(std::move(source)), limits_(limits), buffer_(kBlock) {}

// Reads the next block of input; false once the input has ended.
bool CsvReader::fill() {
  while (!drained_) {
    // Every buffered byte has been taken, so the block is reused from its start. Otherwise end_
    // would reach the buffer's size and the source would be asked for 0 bytes, which reads as the
    // end of the input.
    if (at_ == end_) at_ = end_ = 0;
    size_t n = source_(buffer_.data() + end_, buffer_.size() - end_);
    if (n == 0) drained_ = true;
    end_ += n;
    if (!started_) {
      // The first three bytes tell a byte order mark from the start of a field.
      if (end_ < 3 && !drained_) continue;
      started_ = true;
      if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) at_ = 3;
    }
    if (at_ < end_) return true;
  }
  return at_ < end_;
}

bool CsvReader::fail(CsvError* error, int line, const char* message) {
  *error = {line, message};
  failed_ = true;
  return false;
}

bool CsvReader::next(CsvRow* row, CsvError* error) {
  if (failed_) return false;
  std::string field;
  for (;;) {
    if (peek() < 0) return false;
    row->line = line_;
    row->fields.clear();
    row->cut.clear();
    row->count = 0;
    bool rowDone = false;
    while (!rowDone) {
      field.clear();
      bool cut = false;
      auto keep = [&](int c) {
        // Past the limit the bytes are still taken from the input, only not stored, so the parse
        // stays in step with the quotes and commas.
        if (field.size() < limits_.fieldBytes)
          field.push_back(static_cast<char>(c));
        else
          cut = true;
      };
      if (peek() == '"') {
        get();
        for (;;) {
          int c = get();
          if (c < 0) return fail(error, row->line, "a quoted field is not closed");
          if (c == '"') {
            // A doubled quote stands for one: "a""b" gives a"b. A quote followed by anything else
            // closes the field.
            if (peek() == '"') {
              keep(get());
              continue;
            }
            break;
          }
          if (c == '\n') ++line_;
          keep(c);
        }
        int after = peek();
        if (after >= 0 && after != ',' && after != '\n' && after != '\r')
          return fail(error, line_, "text follows the closing quote of a field");
      } else {
        for (int c = peek(); c >= 0 && c != ',' && c != '\n' && c != '\r'; c = peek()) {
          if (c == '"') return fail(error, line_, "a quote inside a field that does not begin with one");
          keep(get());
        }
      }
      if (row->count++ < limits_.fields) {
        row->fields.push_back(field);
        row->cut.push_back(cut);
      }
      int c = peek();
      if (c < 0) {
        rowDone = true;
      } else if (c == ',') {
        get();
      } else {
        // CRLF, LF and a lone CR each end the row and count as one line.
        if (c == '\r') get();
        if (peek() == '\n') get();
        ++line_;
        rowDone = true;
      }
    }
    bool blank = row->count == 1 && row->fields[0].empty() && !row->cut[0];
    if (!blank) return true;
  }
}

bool parseCsv(std::string_view text, std::vector<CsvRow>* rows, CsvError* error) {
  rows->clear();
  // The source eats `text` from the front; once it is empty n is 0, which the reader takes as the
  // end.
  CsvReader reader([&text](char* buffer, size_t size) {
    size_t n = std::min(size, text.size());
    std::memcpy(buffer, text.data(), n);
    text.remove_prefix(n);
    return n;
  });
  CsvRow row;
  while (reader.next(&row, error)) rows->push_back(row);
  return !reader.failed();
}

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csvField(fields[i]);
  }
  return out + "\r\n";
}

}  // namespace vek
