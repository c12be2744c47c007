// A table that a data file keeps beside its records in its store: rows that
// are only ever added, a few numbers and byte strings each, written in the
// transaction of the file's hold and found by their leading numbers (a
// journal of the file's changes, say). The records, their layout and what the
// suite's other programs read of the file stay as they are. A view may show
// the rows to report tools in plain SQL, and the file's check may hold them
// against its records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vek {

enum class SideColumnType { Number, Bytes };

struct SideColumn {
  std::string name;  // a plain lower-case SQL name
  SideColumnType type;
};

using SideValue = std::variant<int64_t, std::string>;

struct SideRow {
  int64_t id = 0;                 // given by the store, rising in the order rows were added
  std::vector<SideValue> values;  // one per column, of its type
};

// How a view column shows the table's columns (`from`, by index).
enum class ViewShows {
  Number,         // the number
  NumberNotZero,  // the number; NULL for 0
  Utf8Text,       // bytes that are UTF-8 already, as text
  Cp437Text,      // code page 437 bytes as UTF-8 text
  IsoDate,        // a day number as YYYY-MM-DD; NULL for 0
  ClockTime,      // a time of day as HH:MM; NULL for 0
  IsoDateTime,    // a day number and a time of day as YYYY-MM-DD HH:MM:SS
};

struct ViewColumn {
  std::string name;
  ViewShows shows;
  std::vector<int> from;  // one column; IsoDateTime: the date's, then the time's
};

// A read-only SQL view of a side table, for report tools; no name: none.
struct SideView {
  std::string name;
  std::vector<ViewColumn> columns;
};

// What a check of the file makes of a side table: every record of the file,
// then every row of the table in the order they were added, both from one
// snapshot; then the problems found, in words that quote no stored text.
class SideTableCheck {
 public:
  virtual ~SideTableCheck() = default;
  virtual void record(const std::string& bytes, const std::string& memo) = 0;
  virtual void row(const SideRow& row) = 0;
  virtual void finish(std::vector<std::string>* problems) = 0;
};

struct SideTable {
  std::string name;  // "history": the table vek_history of a SQLite file
  std::vector<SideColumn> columns;
  int indexed = 0;  // the leading columns (numbers) that rows are found by
  SideView view;
  // Makes the check of the rows' meaning, which names the file as `where`;
  // null: their shape is checked only.
  std::function<std::unique_ptr<SideTableCheck>(const std::string& where)> check;
};

// Whether `row` has one value of the right type for each column of `table`.
bool sideRowFits(const SideTable& table, const SideRow& row);

// What every store's check makes of the side tables of one file: each row's
// shape, the order of the rows, and each table's own check, which sees the
// file's records first. The first 20 problems are listed, the rest counted.
class SideTablesCheck {
 public:
  // `where` names the file in the problems.
  SideTablesCheck(const std::vector<SideTable>& tables, std::string where, std::vector<std::string>* problems);
  ~SideTablesCheck();
  // Whether some table's check wants the file's records.
  bool wantsRecords() const;
  void record(const std::string& bytes, const std::string& memo);
  // The rows of table `table` (an index into `tables`), in the store's order of ids.
  void row(size_t table, const SideRow& row);
  // A table the store could not read to its end.
  void unreadable(size_t table, const std::string& why);
  void finish();

 private:
  void problem(const std::string& text);
  const std::vector<SideTable>& tables_;
  std::string where_;
  std::vector<std::string>* problems_;
  std::vector<std::unique_ptr<SideTableCheck>> checks_;
  std::vector<int64_t> lastIds_;
  int shown_ = 0;
};

}  // namespace vek
