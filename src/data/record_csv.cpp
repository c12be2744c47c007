/*
 * Converts between fixed-layout records and CSV fields, driven by the FileLayout it is given. On
 * the way out, csvColumns() and csvValues() walk the fields in the same order, the memo last, so
 * names and values line up. On the way in, header() must run first: it resolves the names into the
 * Targets in columns_, which record() then follows by position to fill a cleared record.
 * recordsFromCsv() chains the two over a whole text. A failure is reported through the CsvError
 * and a false return.
 */
#include "data/record_csv.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "runtime/env/clock.h"
#include "runtime/base/charset.h"
#include "runtime/base/cp437.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/keyed/value_types.h"

namespace vek {
namespace {

using Target = CsvRecords::Target;

// Maps each name a header may use to its place. An element's name counts from 1 but its Target
// from 0, so APPOINTMENT1 has element 0. The memo gets an empty Target, whose null field is how
// record() recognises it.
std::map<std::string, Target> columnTargets(const FileLayout& layout) {
  std::map<std::string, Target> targets;
  for (const FieldDef& field : layout.fields) {
    if (field.elements == 1) {
      targets[field.name] = Target{&field, 0};
    } else {
      for (int e = 0; e < field.elements; ++e) targets[field.name + std::to_string(e + 1)] = Target{&field, e};
    }
  }
  if (layout.memoSize > 0) targets[layout.memoName] = Target{};
  return targets;
}

// NULs count as blanks here, so a field padded with either gives the same text; text of blanks
// alone gives "".
std::string trimBlanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

std::string formatDate(int64_t date) {
  if (date == 0) return "";
  Mdy mdy = mdyOf(static_cast<int32_t>(date));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", mdy.year, mdy.month, mdy.day);
  return buf;
}

// Times count from 1 at midnight, which leaves 0 free for "no time"; hence the 1 taken off before
// dividing. For example 1 + 61 * kTimeMinute gives 61 minutes, shown as 01:01. What is left below
// a full minute is dropped.
std::string formatTime(int64_t time) {
  if (time <= 0) return "";
  int64_t minutes = (time - 1) / kTimeMinute;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  return buf;
}

std::string valueText(const FieldDef& field, const uint8_t* data) {
  switch (field.type) {
    case FieldType::String: return cp437ToUtf8(trimBlanks(std::string_view(reinterpret_cast<const char*>(data), field.size)));
    case FieldType::Date: return formatDate(fieldNumber(field, data));
    case FieldType::Time: return formatTime(fieldNumber(field, data));
    default: return std::to_string(fieldNumber(field, data));
  }
}

// The UTF-8 text of a CSV field as code page 437 bytes; false, with why,
// when it is not UTF-8 or holds a character the code page has not.
bool toCp437(std::string_view utf8, std::string* out, std::string* why) {
  Status s = utf8ToCodePage(utf8, out);
  if (!s.ok()) *why = "cannot be stored: " + s.text;
  return s.ok();
}

// Accepts an optional minus and digits only; "", "-" and "+5" are refused. Nineteen characters can
// still exceed INT64_MAX, which the loop has to handle. `value` is set only on success.
bool parseInteger(std::string_view text, int64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const int digit = text[i] - '0';
    // Saturates rather than overflows: a number that large fits no field.
    v = v > (INT64_MAX - digit) / 10 ? INT64_MAX : v * 10 + digit;
  }
  *value = text[0] == '-' ? -v : v;
  return true;
}

// The %c catches trailing text: "09:300" converts three items instead of two and fails. The length
// check then refuses "9:5", while "9:30" passes with its single-digit hour.
bool parseTime(std::string_view text, int64_t* time) {
  int h = 0, m = 0;
  char tail = 0;
  std::string s(text);
  if (std::sscanf(s.c_str(), "%2d:%2d%c", &h, &m, &tail) != 2 || h < 0 || h > 23 || m < 0 || m > 59) return false;
  if (s.size() != 4 && s.size() != 5) return false;
  *time = timeOf(h, m);
  return true;
}

// Stores `text` into the field; an empty `why` on success.
void storeValue(const FieldDef& field, std::string_view text, uint8_t* data, std::string* why) {
  if (field.type == FieldType::String) {
    std::string bytes;
    if (!toCp437(text, &bytes, why)) return;
    // The length is measured after conversion, when each character is one byte; an accented letter
    // takes two bytes in UTF-8 but one place in the field.
    if (static_cast<int>(bytes.size()) > field.size) {
      *why = "is longer than " + std::to_string(field.size) + " characters";
      return;
    }
    // Fills the whole field with blanks, since it is stored at fixed width without a terminator.
    bytes.resize(field.size, ' ');
    std::copy(bytes.begin(), bytes.end(), data);
    return;
  }
  int64_t value = 0;
  // An empty number, date or time is 0, the counterpart of the "" that formatDate() and
  // formatTime() give for 0. It returns before the parsers, which would refuse it.
  if (text.empty()) {
    setFieldNumber(field, 0, data);
    return;
  }
  switch (field.type) {
    case FieldType::Date: {
      value = parseIsoDate(std::string(text).c_str());
      if (value == 0 || text.size() != 10) *why = "is not a date of the form YYYY-MM-DD";
      break;
    }
    case FieldType::Time:
      if (!parseTime(text, &value)) *why = "is not a time of the form HH:MM";
      break;
    default: {
      int64_t low = 0, high = 0;
      switch (field.type) {
        case FieldType::Byte: low = 0, high = 255; break;
        case FieldType::Short: low = INT16_MIN, high = INT16_MAX; break;
        // `high` has to be assigned first, because `low` is derived from it.
        case FieldType::Decimal: high = maxOfDigits(field.digits), low = -high; break;
        default: low = INT32_MIN, high = INT32_MAX; break;
      }
      if (!parseInteger(text, &value))
        *why = "is not a whole number";
      else if (value < low || value > high)
        *why = "does not fit (" + std::to_string(low) + " to " + std::to_string(high) + ")";
    }
  }
  // Writes only when no check has complained, so `why` must be empty on entry; a refused value
  // leaves the field as it was.
  if (why->empty()) setFieldNumber(field, value, data);
}

}  // namespace

std::vector<std::string> csvColumns(const FileLayout& layout) {
  std::vector<std::string> columns;
  for (const FieldDef& field : layout.fields) {
    if (field.elements == 1)
      columns.push_back(field.name);
    else
      for (int e = 0; e < field.elements; ++e) columns.push_back(field.name + std::to_string(e + 1));
  }
  if (layout.memoSize > 0) columns.push_back(layout.memoName);
  return columns;
}

std::vector<std::string> csvValues(const FileLayout& layout, std::string_view record, std::string_view memo) {
  std::vector<std::string> values;
  // A private copy of exactly recordSize bytes, so that the field reads below stay within it even
  // when `record` is shorter.
  std::string padded(record);
  padded.resize(layout.recordSize, ' ');
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(padded.data());
  for (const FieldDef& field : layout.fields)
    for (int e = 0; e < field.elements; ++e) values.push_back(valueText(field, bytes + field.offset + e * field.size));
  if (layout.memoSize > 0) values.push_back(cp437ToUtf8(trimBlanks(memo)));
  return values;
}

// Keeps a reference, and header() stores pointers to the layout's fields, so the layout must
// outlive this object.
CsvRecords::CsvRecords(const FileLayout& layout) : layout_(layout) {}

CsvReader::Limits CsvRecords::readerLimits() const {
  // A character takes at most four bytes of UTF-8, so a field of more bytes
  // than four times the widest column fits no column.
  size_t widest = static_cast<size_t>(layout_.memoSize);
  for (const FieldDef& field : layout_.fields) widest = std::max(widest, static_cast<size_t>(field.size));
  size_t columns = csvColumns(layout_).size();
  // The second bound lets a cut value still fill an error quote: with a widest column of 40 bytes,
  // 4 * 40 + 4 = 164 is raised to 4 * 80 = 320. One field beyond the columns is kept, so an
  // overlong header must show a name that is unknown or repeated.
  return CsvReader::Limits{.fieldBytes = std::max<size_t>(4 * widest + 4, 4 * kQuotedValueLimit),
                           .fields = columns + 1};
}

namespace {

// A value as an error message quotes it: at most kQuotedValueLimit
// characters, cut at a character and marked when it was longer.
std::string quotedValue(const std::string& value, bool cut) {
  size_t end = 0;
  // Each round takes a lead byte and then its continuation bytes (10xxxxxx), so the limit counts
  // characters and no cut falls inside one.
  for (size_t characters = 0; end < value.size() && characters < kQuotedValueLimit; ++characters) {
    ++end;
    while (end < value.size() && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) ++end;
  }
  return "\"" + value.substr(0, end) + (end < value.size() || cut ? "...\"" : "\"");
}

}  // namespace

bool CsvRecords::header(const CsvRow& row, CsvError* error) {
  std::map<std::string, Target> targets = columnTargets(layout_);
  // Starts afresh, so one object can take another header; after a failure these lists hold only
  // the columns before the bad one.
  names_.clear();
  columns_.clear();
  std::map<std::string, bool> seen;
  for (size_t c = 0; c < row.fields.size(); ++c) {
    const std::string& name = row.fields[c];
    // A cut name is never looked up, since its kept part could happen to match a real column.
    auto it = row.cut[c] ? targets.end() : targets.find(name);
    if (it == targets.end()) {
      *error = {row.line, "unknown column " + quotedValue(name, row.cut[c]) + " for " + layout_.fileName};
      return false;
    }
    if (seen[name]) {
      *error = {row.line, "the column " + name + " is named twice"};
      return false;
    }
    seen[name] = true;
    names_.push_back(name);
    columns_.push_back(it->second);
  }
  if (row.count > row.fields.size()) {
    *error = {row.line, "the header has " + std::to_string(row.count) + " columns where " + layout_.fileName +
                            " has " + std::to_string(targets.size())};
    return false;
  }
  return true;
}

bool CsvRecords::record(const CsvRow& row, CsvRecord* out, CsvError* error) const {
  // The counts must agree before the loop, which indexes the row's fields by header column.
  if (row.count != columns_.size()) {
    *error = {row.line, "the row has " + std::to_string(row.count) + " fields where the header has " +
                            std::to_string(columns_.size())};
    return false;
  }
  out->line = row.line;
  out->record.assign(layout_.recordSize, ' ');
  out->memo.assign(layout_.memoSize, ' ');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out->record.data());
  // Runs before any value is stored, so that columns the header leaves out keep their cleared
  // state.
  clearRecord(layout_, bytes);
  for (size_t c = 0; c < columns_.size(); ++c) {
    const Target& target = columns_[c];
    std::string why;
    if (!target.field) {
      std::string text;
      // A cut field is too long without converting it. If the conversion fails, `why` already
      // holds the reason and the && keeps the length message from replacing it.
      if (row.cut[c] || (toCp437(row.fields[c], &text, &why) && static_cast<int>(text.size()) > layout_.memoSize))
        why = "is longer than " + std::to_string(layout_.memoSize) + " characters";
      // With `why` empty the text is known to fit, so the subtraction cannot wrap below zero.
      if (why.empty()) out->memo = text + std::string(layout_.memoSize - text.size(), ' ');
    } else if (row.cut[c] && target.field->type == FieldType::String) {
      why = "is longer than " + std::to_string(target.field->size) + " characters";
    } else {
      // field->size is the size of one element: APPOINTMENT3 of a day starts at 4 + 2 * 32 = 68.
      storeValue(*target.field, row.fields[c], bytes + target.field->offset + target.element * target.field->size,
                 &why);
    }
    if (!why.empty()) {
      *error = {row.line, names_[c] + " " + quotedValue(row.fields[c], row.cut[c]) + " " + why};
      return false;
    }
  }
  return true;
}

bool recordsFromCsv(const FileLayout& layout, std::string_view csv, std::vector<CsvRecord>* records,
                    CsvError* error) {
  // Old contents go first. A text that does not parse therefore leaves the list empty, while a bad
  // row leaves the records converted before it, so callers must heed the result.
  records->clear();
  std::vector<CsvRow> rows;
  if (!parseCsv(csv, &rows, error)) return false;
  if (rows.empty()) {
    *error = {1, "the file has no header line"};
    return false;
  }
  CsvRecords convert(layout);
  if (!convert.header(rows[0], error)) return false;
  // Row 0 was the header; a text with nothing after it succeeds with no records.
  for (size_t r = 1; r < rows.size(); ++r) {
    CsvRecord out;
    if (!convert.record(rows[r], &out, error)) return false;
    records->push_back(std::move(out));
  }
  return true;
}

std::string csvDate(int64_t date) { return formatDate(date); }
std::string csvTime(int64_t time) { return formatTime(time); }

}  // namespace vek
