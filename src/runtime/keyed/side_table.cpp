/*
 * Checks the rows kept beside a file's records for shape and order and passes them on to each
 * table's own check, if it has one. The caller feeds records first, then rows, then calls finish
 * once. Problems from either source go through one counter, so the limit on listed problems covers
 * all tables together.
 */
#include "runtime/keyed/side_table.h"

namespace vek {

namespace {
constexpr int kProblemsListed = 20;
}  // namespace

bool sideRowFits(const SideTable& table, const SideRow& row) {
  if (row.values.size() != table.columns.size()) return false;
  for (size_t i = 0; i < row.values.size(); ++i) {
    bool number = std::holds_alternative<int64_t>(row.values[i]);
    if (number != (table.columns[i].type == SideColumnType::Number)) return false;
  }
  return true;
}

SideTablesCheck::SideTablesCheck(const std::vector<SideTable>& tables, std::string where,
                                 std::vector<std::string>* problems)
    : tables_(tables), where_(std::move(where)), problems_(problems), lastIds_(tables.size(), 0) {
  // A table without a check still gets a null entry, so that checks_ and tables_ share one index.
  for (const SideTable& table : tables_) checks_.push_back(table.check ? table.check(where_) : nullptr);
}

SideTablesCheck::~SideTablesCheck() = default;

bool SideTablesCheck::wantsRecords() const {
  for (const auto& check : checks_)
    if (check) return true;
  return false;
}

void SideTablesCheck::record(const std::string& bytes, const std::string& memo) {
  for (const auto& check : checks_)
    if (check) check->record(bytes, memo);
}

void SideTablesCheck::problem(const std::string& text) {
  // Counts past the limit too: of 23 problems 20 are listed, and finish reports 3 more.
  if (shown_++ < kProblemsListed) problems_->push_back(text);
}

void SideTablesCheck::row(size_t table, const SideRow& row) {
  const std::string& name = tables_[table].name;
  if (!sideRowFits(tables_[table], row)) {
    problem(where_ + ": row " + std::to_string(row.id) + " of its " + name + " has values of other types.");
    return;
  }
  // Ids must rise strictly from 1, so a repeated id is a problem too.
  if (row.id <= lastIds_[table])
    problem(where_ + ": row " + std::to_string(row.id) + " of its " + name + " is out of order.");
  lastIds_[table] = row.id;
  if (checks_[table]) checks_[table]->row(row);
}

void SideTablesCheck::unreadable(size_t table, const std::string& why) {
  problem(where_ + ": its " + tables_[table].name + " cannot be read: " + why);
  // Drops the check, so that finish draws no conclusions from rows that were only partly read.
  checks_[table].reset();
}

void SideTablesCheck::finish() {
  std::vector<std::string> found;
  for (const auto& check : checks_)
    if (check) check->finish(&found);
  for (const std::string& text : found) problem(text);
  if (shown_ > kProblemsListed)
    problems_->push_back(where_ + ": " + std::to_string(shown_ - kProblemsListed) +
                         " more problems of what it keeps beside its records.");
}

}  // namespace vek
