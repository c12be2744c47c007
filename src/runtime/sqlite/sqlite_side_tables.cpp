#include "runtime/sqlite/sqlite_side_tables.h"

#include <sqlite3.h>

#include "runtime/sqlite/sqlite_handles.h"

namespace vek {

namespace {

std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

std::string tableSql(const SideTable& table) {
  std::string name = sqliteSideTableName(table);
  std::string sql = "CREATE TABLE IF NOT EXISTS " + quotedName(name) + "(id INTEGER PRIMARY KEY";
  for (const SideColumn& c : table.columns)
    sql += ", " + quotedName(c.name) + (c.type == SideColumnType::Number ? " INTEGER NOT NULL" : " BLOB NOT NULL");
  sql += ");\nCREATE INDEX IF NOT EXISTS " + quotedName(name + "_find") + " ON " + quotedName(name) + "(";
  for (int i = 0; i < table.indexed; ++i) sql += quotedName(table.columns[static_cast<size_t>(i)].name) + ", ";
  return sql + "id);\n";
}

}  // namespace

std::string sqliteSideTableName(const SideTable& table) { return "vek_" + table.name; }

std::string sqliteSideTablesSql(const FileLayout& layout) {
  std::string sql;
  for (const SideTable& table : layout.sideTables) sql += tableSql(table);
  return sql;
}

std::string sqliteSideRowsSql(const SideTable& table, size_t matched) {
  std::string sql = "SELECT id";
  for (const SideColumn& c : table.columns) sql += ", " + quotedName(c.name);
  sql += " FROM " + quotedName(sqliteSideTableName(table)) + " WHERE ";
  for (size_t i = 0; i < matched; ++i) sql += quotedName(table.columns[i].name) + " = ?" + std::to_string(i + 1) + " AND ";
  return sql + "id > ?" + std::to_string(matched + 1) + " ORDER BY id LIMIT ?" + std::to_string(matched + 2);
}

SideRow sqliteSideRow(sqlite3_stmt* stmt, const SideTable& table) {
  SideRow row;
  row.id = sqlite3_column_int64(stmt, 0);
  for (size_t i = 0; i < table.columns.size(); ++i) {
    int column = static_cast<int>(i) + 1;
    int type = sqlite3_column_type(stmt, column);
    if (type == SQLITE_INTEGER) {
      row.values.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, column)));
    } else {
      // Anything else is taken as bytes; a number column that holds them does not fit its table.
      const void* data = sqlite3_column_blob(stmt, column);
      row.values.emplace_back(std::string(static_cast<const char*>(data),
                                          data ? static_cast<size_t>(sqlite3_column_bytes(stmt, column)) : 0));
    }
  }
  return row;
}

bool sqliteHasSideTable(sqlite3* db, const SideTable& table) {
  SqliteStatement stmt = prepareSqlite(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!stmt) return false;
  std::string name = sqliteSideTableName(table);
  sqlite3_bind_text(stmt.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  return sqlite3_step(stmt.get()) == SQLITE_ROW;
}

void checkSqliteSideTables(sqlite3* db, const FileLayout& layout, SideTablesCheck* check) {
  for (size_t t = 0; t < layout.sideTables.size(); ++t) {
    const SideTable& table = layout.sideTables[t];
    if (!sqliteHasSideTable(db, table)) continue;  // a file from before the table: nothing kept yet
    SqliteStatement rows = prepareSqlite(db, sqliteSideRowsSql(table, 0));
    if (!rows) {
      check->unreadable(t, std::string("it lacks its columns (") + sqlite3_errmsg(db) + ").");
      continue;
    }
    sqlite3_bind_int64(rows.get(), 1, 0);
    sqlite3_bind_int64(rows.get(), 2, -1);  // no limit
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) check->row(t, sqliteSideRow(rows.get(), table));
    if (rc != SQLITE_DONE) check->unreadable(t, std::string(sqlite3_errstr(rc)) + ".");
  }
}

}  // namespace vek
