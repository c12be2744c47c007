/*
 * Turns the SideTable descriptions of a FileLayout into SQL text, and reads the resulting rows
 * back. The creating SQL comes as one script of tables, lookup table and views. Reading pairs a
 * SELECT with a decoder that goes by column position, so both must walk table.columns in the same
 * order; the checker runs that pair over each table present. Nothing is kept between calls:
 * connection and transaction belong to the caller.
 */
#include "runtime/sqlite/sqlite_side_tables.h"

#include <sqlite3.h>

#include <cstdio>

#include "runtime/base/cp437.h"
#include "runtime/base/date.h"
#include "runtime/sqlite/sqlite_handles.h"

namespace vek {

namespace {

// The quotes let a name be an SQL keyword. The name is copied as it stands, so it must hold no
// double quote.
std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

std::string textLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A quote inside the literal is doubled, so it's becomes 'it''s'.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The Julian day number of day 0, as SQLite's date() counts.
std::string dayZero() {
  // The result is an SQL expression, not a number. julianday() of a bare date is its midnight, so
  // adding a whole count of days lands on midnight again and date() gives the day meant.
  Mdy mdy = mdyOf(0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "julianday('%04d-%02d-%02d')", mdy.year, mdy.month, mdy.day);
  return buf;
}

// The lookup table of the views: each byte of code page 437 and the UTF-8 text
// of its glyph.
std::string cp437TableSql() {
  std::string sql =
      "CREATE TABLE IF NOT EXISTS vek_cp437(byte BLOB PRIMARY KEY, utf8 TEXT NOT NULL) WITHOUT ROWID;\n"
      "INSERT OR IGNORE INTO vek_cp437(byte, utf8) VALUES ";
  for (int b = 0; b < 256; ++b) {
    char hex[8];
    // Byte 65 becomes x'41'. The key has to be a blob: the views look it up with substr() of a
    // blob, and SQLite never holds a blob equal to a text.
    std::snprintf(hex, sizeof hex, "x'%02X'", b);
    sql += std::string(b ? ", (" : "(") + hex + ", " + textLiteral(cp437ToUtf8(std::string(1, static_cast<char>(b)))) +
           ")";
  }
  return sql + ";\n";
}

std::string tableSql(const SideTable& table) {
  std::string name = sqliteSideTableName(table);
  std::string sql = "CREATE TABLE IF NOT EXISTS " + quotedName(name) + "(id INTEGER PRIMARY KEY";
  for (const SideColumn& c : table.columns)
    sql += ", " + quotedName(c.name) + (c.type == SideColumnType::Number ? " INTEGER NOT NULL" : " BLOB NOT NULL");
  // The index ends in id, so a query that fixes all the indexed columns gets its rows in id order
  // without a sort.
  sql += ");\nCREATE INDEX IF NOT EXISTS " + quotedName(name + "_find") + " ON " + quotedName(name) + "(";
  for (int i = 0; i < table.indexed; ++i) sql += quotedName(table.columns[static_cast<size_t>(i)].name) + ", ";
  return sql + "id);\n";
}

std::string viewSql(const SideTable& table) {
  std::string sql = "CREATE VIEW IF NOT EXISTS " + quotedName(table.view.name) + " AS SELECT ";
  for (size_t i = 0; i < table.view.columns.size(); ++i)
    sql += (i ? ", " : "") + sqliteViewExpression(table, table.view.columns[i], "r") + " AS " +
           quotedName(table.view.columns[i].name);
  return sql + " FROM " + quotedName(sqliteSideTableName(table)) + " AS r;\n";
}

}  // namespace

std::string sqliteSideTableName(const SideTable& table) { return "vek_" + table.name; }

// The result holds several statements, so it needs sqlite3_exec; a single prepare would compile
// only the first.
std::string sqliteSideTablesSql(const FileLayout& layout) {
  std::string sql;
  bool views = false;
  for (const SideTable& table : layout.sideTables) {
    sql += tableSql(table);
    views = views || !table.view.name.empty();
  }
  if (views) sql += cp437TableSql();
  for (const SideTable& table : layout.sideTables)
    if (!table.view.name.empty()) sql += viewSql(table);
  return sql;
}

// With two matched columns a and b the conditions read "a" = ?1 AND "b" = ?2 AND id > ?3, with
// LIMIT ?4. Passing the last id read as ?3 fetches the next page. `matched` must not exceed the
// number of columns.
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
    // The type is asked before any value is fetched, because a fetch may convert the value and
    // leave its type undefined.
    int type = sqlite3_column_type(stmt, column);
    if (type == SQLITE_INTEGER) {
      row.values.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, column)));
    } else {
      // Anything else is taken as bytes; a number column that holds them does not fit its table.
      const void* data = sqlite3_column_blob(stmt, column);
      // SQLite gives a null pointer for an empty blob as well as for NULL; both become an empty
      // string.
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
    // No column is matched, so ?1 is the id to start above and ?2 the limit. The ids SQLite
    // assigns itself start at 1 in an empty table.
    sqlite3_bind_int64(rows.get(), 1, 0);
    sqlite3_bind_int64(rows.get(), 2, -1);  // no limit
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) check->row(t, sqliteSideRow(rows.get(), table));
    // The loop also ends on an error; rows read before it have already gone to `check`, and the
    // next table is still tried.
    if (rc != SQLITE_DONE) check->unreadable(t, std::string(sqlite3_errstr(rc)) + ".");
  }
}

std::string sqliteViewExpression(const SideTable& table, const ViewColumn& column, const std::string& row) {
  auto col = [&](size_t i) { return row + "." + quotedName(table.columns[static_cast<size_t>(column.from[i])].name); };
  // `t` counts hundredths of a second from 1 at midnight. 4529601 less 1 gives 4529600: / 360000
  // is 12, / 6000 % 60 is 34, / 100 % 60 is 56, hence 12:34:56.
  auto clock = [](const std::string& t, bool seconds) {
    return "printf('" + std::string(seconds ? "%02d:%02d:%02d" : "%02d:%02d") + "', (" + t + " - 1) / 360000, (" +
           t + " - 1) / 6000 % 60" + (seconds ? ", (" + t + " - 1) / 100 % 60)" : ")");
  };
  switch (column.shows) {
    case ViewShows::Number: return col(0);
    case ViewShows::NumberNotZero: return "NULLIF(" + col(0) + ", 0)";
    // The cast relabels the bytes without converting them, so the column must already hold UTF-8.
    case ViewShows::Utf8Text: return "CAST(" + col(0) + " AS TEXT)";
    // For x'4142' the recursion yields (x'4142', ''), (x'42', 'A') and (x'', 'AB'); the outer
    // SELECT keeps the row with nothing left. An empty blob gives '' at once.
    case ViewShows::Cp437Text:
      // Byte after byte through the lookup table, in order.
      return "(WITH RECURSIVE c(rest, text) AS (SELECT " + col(0) +
             ", '' UNION ALL SELECT substr(rest, 2), text || (SELECT utf8 FROM vek_cp437 WHERE byte = substr(rest, 1, 1))"
             " FROM c WHERE length(rest) > 0) SELECT text FROM c WHERE length(rest) = 0)";
    case ViewShows::IsoDate:
      return "CASE WHEN " + col(0) + " = 0 THEN NULL ELSE date(" + dayZero() + " + " + col(0) + ") END";
    case ViewShows::ClockTime: return "CASE WHEN " + col(0) + " = 0 THEN NULL ELSE " + clock(col(0), false) + " END";
    // Only the date decides on NULL. A time of 0 beside a real date shows 00:00:00, as SQL integer
    // division cuts -1 / 360000 to 0.
    case ViewShows::IsoDateTime:
      return "CASE WHEN " + col(0) + " = 0 THEN NULL ELSE date(" + dayZero() + " + " + col(0) + ") || ' ' || " +
             clock(col(1), true) + " END";
  }
  return "NULL";
}

}  // namespace vek
