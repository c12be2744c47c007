// The SQL of the side tables (runtime/keyed/side_table.h) of a SQLite data
// file: a table vek_<name> with an index over its leading columns, and its
// view for report tools, which turns code page 437 into UTF-8 through the
// lookup table vek_cp437 kept in the same file. Every statement may run again
// on a file that has them already.
#pragma once

#include <string>

#include "runtime/keyed/file_layout.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vek {

std::string sqliteSideTableName(const SideTable& table);

// Makes every side table of `layout`, its index, the lookup table and the
// views, where they are missing.
std::string sqliteSideTablesSql(const FileLayout& layout);

// "SELECT id, <columns> FROM vek_<name>" and the conditions of rows whose
// leading `matched` columns equal ?1, ?2 ... and whose id is above the next
// parameter, in the order of ids, LIMIT the one after.
std::string sqliteSideRowsSql(const SideTable& table, size_t matched);
// The row of such a statement that the statement stands on.
SideRow sqliteSideRow(sqlite3_stmt* stmt, const SideTable& table);
// Whether `db` holds `table`; false too when it cannot be asked.
bool sqliteHasSideTable(sqlite3* db, const SideTable& table);

// Hands every row of every side table of `layout` in `db` to `check`, in
// the read transaction the caller holds.
void checkSqliteSideTables(sqlite3* db, const FileLayout& layout, SideTablesCheck* check);

// The SQL expression that shows `column` of the view over the rows `row`.
std::string sqliteViewExpression(const SideTable& table, const ViewColumn& column, const std::string& row);

}  // namespace vek
