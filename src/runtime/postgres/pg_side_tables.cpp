/*
 * Builds, as text only, the SQL that makes side tables, their indexes and views, and the SELECT
 * that pages through their rows; PgStore sends it. The layout drives it all: pgSideTablesSql puts
 * tables before views, and each view column becomes one expression through pgViewExpression. Every
 * statement takes its table's name from pgSideTableName, so they agree on it. `schema` comes
 * already quoted and goes in as it stands, while column, table and view names pass through
 * pgQuoted.
 */
#include "runtime/postgres/pg_side_tables.h"

#include <cstdio>

#include "runtime/base/cp437.h"
#include "runtime/base/date.h"
#include "runtime/postgres/pg_store.h"

namespace vek {

namespace {

// Only hex digits of the data reach the SQL, so a quote or backslash among the bytes cannot end
// the literal. Byte 0x41 gives '\x41'::bytea, and no bytes give '\x'::bytea, an empty value.
std::string hexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "'\\x";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + "'::bytea";
}

// Day 0, from which the server counts days on.
std::string dayZero() {
  Mdy mdy = mdyOf(0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "date '%04d-%02d-%02d'", mdy.year, mdy.month, mdy.day);
  return buf;
}

// The lookup table of the views: each byte of code page 437 and the UTF-8
// bytes of its glyph, kept as bytes so that the table is made alike whatever
// the encoding of the database and of the connection.
void addCp437Table(const std::string& schema, std::vector<std::string>* sql) {
  std::string table = schema + ".vek_cp437";
  sql->push_back("CREATE TABLE IF NOT EXISTS " + table + "(byte integer PRIMARY KEY, utf8 bytea NOT NULL)");
  std::string rows = "INSERT INTO " + table + "(byte, utf8) VALUES ";
  for (int b = 0; b < 256; ++b)
    rows += std::string(b ? ", (" : "(") + std::to_string(b) + ", " +
            hexBytes(cp437ToUtf8(std::string(1, static_cast<char>(b)))) + ")";
  // Files in one schema share this table, so a later run leaves its rows alone; a changed glyph
  // would not reach a table already filled.
  sql->push_back(rows + " ON CONFLICT (byte) DO NOTHING");
}

void addTable(const std::string& schema, const std::string& fileName, const SideTable& table,
              std::vector<std::string>* sql) {
  std::string name = pgSideTableName(fileName, table);
  std::string create = "CREATE TABLE IF NOT EXISTS " + schema + "." + pgQuoted(name) +
                       "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
  for (const SideColumn& c : table.columns)
    create += ", " + pgQuoted(c.name) + (c.type == SideColumnType::Number ? " bigint NOT NULL" : " bytea NOT NULL");
  sql->push_back(create + ")");
  // The id comes last so that rows equal in all indexed columns are already in the order
  // pgSideRowsSql asks for. With `indexed` 0 the index is on id alone.
  std::string index = "CREATE INDEX IF NOT EXISTS " + pgQuoted(name + "_find") + " ON " + schema + "." + pgQuoted(name) + "(";
  for (int i = 0; i < table.indexed; ++i) index += pgQuoted(table.columns[static_cast<size_t>(i)].name) + ", ";
  sql->push_back(index + "id)");
}

// The rows come in through a WITH, which keeps the view from being one that
// the server would let a report tool write through.
std::string viewSql(const std::string& schema, const std::string& fileName, const SideTable& table) {
  // The server lets a replaced view gain columns only at its end; renaming, reordering or retyping
  // existing ones makes this statement fail.
  std::string sql = "CREATE OR REPLACE VIEW " + schema + "." + pgQuoted(table.view.name) + " AS WITH r AS (SELECT * FROM " +
                    schema + "." + pgQuoted(pgSideTableName(fileName, table)) + ") SELECT ";
  for (size_t i = 0; i < table.view.columns.size(); ++i)
    sql += (i ? ", " : "") + pgViewExpression(table, table.view.columns[i], "r", schema) + " AS " +
           pgQuoted(table.view.columns[i].name);
  return sql + " FROM r";
}

}  // namespace

std::string pgSideTableName(const std::string& fileName, const SideTable& table) {
  return pgTableOf(fileName) + "_" + table.name;
}

std::vector<std::string> pgSideTablesSql(const FileLayout& layout, const std::string& schema) {
  std::vector<std::string> sql;
  bool views = false;
  for (const SideTable& table : layout.sideTables) {
    addTable(schema, layout.fileName, table, &sql);
    views = views || !table.view.name.empty();
  }
  // Must come before the views, since the server looks up the tables a view names when it is
  // created.
  if (views) addCp437Table(schema, &sql);
  for (const SideTable& table : layout.sideTables)
    if (!table.view.name.empty()) sql.push_back(viewSql(schema, layout.fileName, table));
  return sql;
}

// PgStore::sideTablesNamed splits this at the commas to find what to drop, so a table's name must
// not contain one.
std::string pgSideTablesMetaValue(const FileLayout& layout) {
  std::string names;
  for (const SideTable& table : layout.sideTables) names += (names.empty() ? "" : ",") + table.name;
  return names;
}

// With `matched` 2, $1 and $2 are the values, $3 the last id seen and $4 the limit; with 0, the id
// is $1 and the limit $2. takeSideRows reads the result by position, id first.
std::string pgSideRowsSql(const std::string& schema, const std::string& fileName, const SideTable& table,
                          size_t matched) {
  std::string sql = "SELECT id";
  for (const SideColumn& c : table.columns) sql += ", " + pgQuoted(c.name);
  sql += " FROM " + schema + "." + pgQuoted(pgSideTableName(fileName, table)) + " WHERE ";
  for (size_t i = 0; i < matched; ++i) sql += pgQuoted(table.columns[i].name) + " = $" + std::to_string(i + 1) + " AND ";
  return sql + "id > $" + std::to_string(matched + 1) + " ORDER BY id LIMIT $" + std::to_string(matched + 2);
}

std::string pgViewExpression(const SideTable& table, const ViewColumn& column, const std::string& row,
                             const std::string& schema) {
  auto col = [&](size_t i) { return row + "." + pgQuoted(table.columns[static_cast<size_t>(column.from[i])].name); };
  auto two = [](const std::string& n) { return "lpad((" + n + ")::text, 2, '0')"; };
  // A time is hundredths of a second plus 1, leaving 0 for none: 4500001 gives 4500000 / 360000 =
  // 12 and 750 % 60 = 30, so 12:30.
  auto clock = [&](const std::string& t, bool seconds) {
    std::string hm = two("(" + t + " - 1) / 360000") + " || ':' || " + two("(" + t + " - 1) / 6000 % 60");
    return seconds ? hm + " || ':' || " + two("(" + t + " - 1) / 100 % 60") : hm;
  };
  // The cast is needed because the server adds an integer to a date, but not a bigint.
  auto isoDate = [&](const std::string& d) { return "to_char(" + dayZero() + " + (" + d + ")::integer, 'YYYY-MM-DD')"; };
  switch (column.shows) {
    case ViewShows::Number: return col(0);
    case ViewShows::NumberNotZero: return "NULLIF(" + col(0) + ", 0)";
    case ViewShows::Utf8Text: return "convert_from(" + col(0) + ", 'UTF8')";
    // The series counts from 1 and get_byte from 0, hence i - 1. An empty text aggregates no rows
    // and would give NULL without the COALESCE.
    case ViewShows::Cp437Text:
      // Byte after byte through the lookup table, in order.
      return "convert_from(COALESCE((SELECT string_agg(c.utf8, ''::bytea ORDER BY i) FROM generate_series(1, length(" +
             col(0) + ")) AS i JOIN " + schema + ".vek_cp437 AS c ON c.byte = get_byte(" + col(0) + ", i - 1)), ''::bytea), 'UTF8')";
    case ViewShows::IsoDate: return "CASE WHEN " + col(0) + " = 0 THEN NULL ELSE " + isoDate(col(0)) + " END";
    case ViewShows::ClockTime: return "CASE WHEN " + col(0) + " = 0 THEN NULL ELSE " + clock(col(0), false) + " END";
    case ViewShows::IsoDateTime:
      // Only the date decides on NULL: a date whose time is 0 shows 00:00:00, as -1 divided by
      // each unit truncates to 0.
      return "CASE WHEN " + col(0) + " = 0 THEN NULL ELSE " + isoDate(col(0)) + " || ' ' || " + clock(col(1), true) +
             " END";
  }
  return "NULL";
}

}  // namespace vek
