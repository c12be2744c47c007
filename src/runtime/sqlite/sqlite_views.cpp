// Views of data files in SQLite's SQL (sqlite_views.h). Every text is built
// from the layout, a constant of the program.
#include "runtime/sqlite/sqlite_views.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>

#include "runtime/base/cp437.h"
#include "runtime/keyed/record_check.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "runtime/sqlite/sqlite_side_tables.h"

namespace vek {
namespace {

std::string num(int64_t n) { return std::to_string(n); }

std::string copyTable(const FileLayout& other) { return "vek_copy_" + foldCase(other.fileName).replace(other.fileName.find('.'), 1, "_"); }

// The bytes of a field (or of element `element`): `rec` names the blob.
std::string bytesOf(const std::string& rec, const FieldDef& f, const std::string& element) {
  return "substr(" + rec + ", " + num(f.offset + 1) + " + " + num(f.size) + " * (" + element + "), " + num(f.size) + ")";
}

// Code page 437 text as UTF-8 without its trailing blanks; NUL counts as a
// blank. Plain ASCII, the most of any office's data, is taken as it is.
std::string textOf(const std::string& x, int size) {
  return "(CASE WHEN instr(" + x + ", x'00') = 0 AND CAST(" + x + " AS TEXT) NOT GLOB '*[^ -~]*' THEN rtrim(CAST(" + x +
         " AS TEXT), ' ') ELSE rtrim((SELECT group_concat(vek_u, '') FROM (SELECT vek_c.utf8 AS vek_u FROM "
         "vek_positions vek_b JOIN vek_cp437 vek_c ON vek_c.hex = hex(substr(" + x +
         ", vek_b.i, 1)) WHERE vek_b.i <= " + num(size) + " ORDER BY vek_b.i)), ' ') END)";
}

std::string hexDigit(const std::string& h, int at) {
  return "(instr('0123456789ABCDEF', substr(" + h + ", " + num(at) + ", 1)) - 1)";
}

// A signed little-endian number of `size` bytes.
std::string littleEndianOf(const std::string& x, int size) {
  std::string h = "hex(" + x + ")", sum;
  for (int i = 0; i < size; ++i) {
    std::string byte = "(" + hexDigit(h, 2 * i + 1) + " * 16 + " + hexDigit(h, 2 * i + 2) + ")";
    sum += (i ? " + " : "") + byte + " * " + num(int64_t{1} << (8 * i));
  }
  int64_t half = int64_t{1} << (8 * size - 1);
  return "(SELECT CASE WHEN vek_v >= " + num(half) + " THEN vek_v - " + num(2 * half) + " ELSE vek_v END FROM (SELECT " +
         sum + " AS vek_v))";
}

// Packed decimal: the digit nibbles (any above 9 read as 0) and the sign
// nibble (B or D negative), as decodePacked reads them.
std::string packedOf(const std::string& x, int size) {
  std::string h = "hex(" + x + ")";
  std::string digits = "substr(" + h + ", 1, " + num(2 * size - 1) + ")";
  for (char c : std::string("ABCDEF")) digits = "replace(" + digits + ", '" + c + "', '0')";
  return "(CASE WHEN substr(" + h + ", " + num(2 * size) + ", 1) IN ('B', 'D') THEN -1 ELSE 1 END * CAST(" + digits +
         " AS INTEGER))";
}

// Day 4 is 1 January 1801 (runtime/base/date.h); 0 is no date.
std::string dateOf(const std::string& days) {
  return "(SELECT CASE WHEN vek_d = 0 THEN NULL ELSE date('1800-12-28', printf('%+d days', vek_d)) END FROM (SELECT " +
         days + " AS vek_d))";
}

// A time of day (hundredths of a second plus 1) as HH:MM, or HH:MM:SS; 0 is no time.
std::string clockOf(const std::string& time, bool seconds) {
  return "(SELECT CASE WHEN vek_t = 0 THEN NULL ELSE printf('" + std::string(seconds ? "%02d:%02d:%02d" : "%02d:%02d") +
         "', (vek_t - 1) / 360000, (vek_t - 1) / 6000 % 60" + (seconds ? ", (vek_t - 1) / 100 % 60" : "") +
         ") END FROM (SELECT " + time + " AS vek_t))";
}

std::string valueOf(const std::string& rec, const FieldDef& f, const std::string& element) {
  std::string x = bytesOf(rec, f, element);
  switch (f.type) {
    case FieldType::String: return textOf(x, f.size);
    case FieldType::Byte: return "(" + littleEndianOf(x, 1) + " & 255)";
    case FieldType::Short: return littleEndianOf(x, 2);
    case FieldType::Long: return littleEndianOf(x, 4);
    case FieldType::Decimal: return packedOf(x, f.size);
    case FieldType::Date: return dateOf(littleEndianOf(x, 4));
    case FieldType::Time: return clockOf(littleEndianOf(x, 4), false);
  }
  return "NULL";
}

// A column of a side table's row `vek_r`, its text at most `textSize` bytes.
std::string sideValueOf(const SideTable& table, const ViewColumn& c, int textSize) {
  auto col = [&table](int i) { return "vek_r.\"" + table.columns[static_cast<size_t>(i)].name + "\""; };
  using S = ViewColumn::Shows;
  switch (c.shows) {
    case S::Number: return col(c.field);
    case S::NumberNotZero: return "NULLIF(" + col(c.field) + ", 0)";
    case S::Utf8Text: return "CAST(" + col(c.field) + " AS TEXT)";
    case S::Cp437Text: return textOf(col(c.field), textSize);
    case S::IsoDate: return dateOf(col(c.field));
    case S::ClockTime: return clockOf(col(c.field), false);
    case S::IsoDateTime:
      return "(CASE WHEN " + col(c.field) + " = 0 THEN NULL ELSE " + dateOf(col(c.field)) + " || ' ' || " +
             clockOf(col(c.second), true) + " END)";
  }
  return "NULL";
}

// A slot's time: the day's start plus (slot - 1) increments, within one day,
// as the daily sheet works it out.
std::string elementTimeOf(const FileLayout& other, const ViewColumn& c) {
  std::string start = littleEndianOf(bytesOf("vek_l.record", other.fields[c.field], "0"), 4);
  std::string incr = littleEndianOf(bytesOf("vek_l.record", other.fields[c.second], "0"), 4);
  std::string t = start + " + (vek_slot.i - 1) * " + incr + " * 6000";
  return "(SELECT CASE WHEN vek_t IS NULL OR vek_t = 0 THEN NULL ELSE printf('%02d:%02d', vek_cs / 360000, vek_cs / 6000 % 60) "
         "END FROM (SELECT vek_t, ((vek_t - 1) % 8640000 + 8640000) % 8640000 AS vek_cs FROM (SELECT " + t + " AS vek_t)))";
}

std::string columnSql(const FileLayout& layout, const ViewDef& view, const ViewColumn& c) {
  using W = ViewColumn::What;
  switch (c.what) {
    case W::Field: return valueOf("vek_r.record", layout.fields[c.field], num(c.element));
    case W::Memo: return textOf("vek_r.memo", layout.memoSize);
    case W::Element: return valueOf("vek_r.record", layout.fields[view.each], "vek_slot.i - 1");
    case W::ElementNumber: return "vek_slot.i";
    case W::ElementTime: return elementTimeOf(*view.lookup, c);
    case W::Lookup: return "(CASE WHEN vek_l.record IS NULL THEN NULL ELSE " + valueOf("vek_l.record", view.lookup->fields[c.field], "0") + " END)";
    case W::Column: break;  // only in the view of a side table
  }
  return "NULL";
}

std::string keyColumnOf(const FieldDef& f) { return "\"f_" + f.name + "\""; }

std::string viewSql(const FileLayout& layout, const ViewDef& view) {
  std::string select, where;
  for (const ViewColumn& c : view.columns) {
    select += (select.empty() ? "" : ", ") + columnSql(layout, view, c) + " AS \"" + c.name + "\"";
    if (c.required) where += std::string(where.empty() ? " WHERE " : " AND ") + "\"" + c.name + "\" <> ''";
  }
  std::string from = "vek_records vek_r";
  if (view.each >= 0) from += " JOIN vek_positions vek_slot ON vek_slot.i <= " + num(layout.fields[view.each].elements);
  if (view.lookup) {
    std::string key = view.ownField < 0 ? "1" : "vek_r." + keyColumnOf(layout.fields[view.ownField]);
    from += " LEFT JOIN " + copyTable(*view.lookup) + " vek_l ON vek_l.key = " + key;
  }
  return "CREATE VIEW \"" + view.name + "\" AS SELECT * FROM (SELECT " + select + " FROM " + from + ")" + where + ";\n";
}

// A side table's view: one row per row of the table.
std::string sideViewSql(const SideTable& table, int textSize) {
  std::string select;
  for (const ViewColumn& c : table.view.columns)
    select += (select.empty() ? "" : ", ") + sideValueOf(table, c, textSize) + " AS \"" + c.name + "\"";
  return "CREATE VIEW \"" + table.view.name + "\" AS SELECT " + select + " FROM \"" + sqliteSideTableName(table) +
         "\" vek_r;\n";
}

// The largest field or memo a view reads, for the table of byte positions.
int longestText(const FileLayout& layout) {
  int n = layout.memoSize;
  for (const FieldDef& f : layout.fields) n = std::max(n, f.size * (f.type == FieldType::String ? 1 : 0));
  for (const ViewDef& v : layout.views)
    if (v.lookup)
      for (const FieldDef& f : v.lookup->fields) n = std::max(n, f.size);
  for (const FieldDef& f : layout.fields) n = std::max(n, f.elements);
  return n;
}

}  // namespace

std::string sqliteViewSchema(const FileLayout& layout) {
  if (!keepsViews(layout)) return "";
  // Made anew, as a file of an older version may hold a table of that name
  // of another shape.
  std::string sql =
      "DROP TABLE IF EXISTS vek_cp437;\n"
      "CREATE TABLE vek_cp437(hex TEXT PRIMARY KEY, byte INTEGER NOT NULL, utf8 TEXT NOT NULL) WITHOUT ROWID;\n"
      "INSERT INTO vek_cp437(hex, byte, utf8) VALUES ";
  static const char digits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    std::string utf8;
    appendUtf8(b == 0 ? U' ' : cp437ToUnicode(static_cast<uint8_t>(b)), &utf8);
    std::string hexUtf8;
    for (unsigned char c : utf8) hexUtf8 += std::string(1, digits[c >> 4]) + digits[c & 15];
    sql += std::string(b ? ", " : "") + "('" + digits[b >> 4] + digits[b & 15] + "', " + num(b) + ", CAST(x'" + hexUtf8 +
           "' AS TEXT))";
  }
  sql += ";\nCREATE TABLE IF NOT EXISTS vek_positions(i INTEGER PRIMARY KEY);\nDELETE FROM vek_positions;\n"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         num(longestText(layout)) + ") INSERT INTO vek_positions SELECT i FROM n;\n";
  for (const ViewDef& view : layout.views) {
    sql += "DROP VIEW IF EXISTS \"" + view.name + "\";\n";
    if (view.lookup) {
      std::string copy = copyTable(*view.lookup);
      sql += "CREATE TABLE IF NOT EXISTS " + copy + "(key INTEGER PRIMARY KEY, record BLOB NOT NULL);\n";
      if (view.ownField >= 0) {
        std::string own = keyColumnOf(layout.fields[view.ownField]);
        // A recall deleted takes its patient's copy with it.
        sql += "DROP TRIGGER IF EXISTS vek_forget_" + copy + ";\nCREATE TRIGGER vek_forget_" + copy +
               " AFTER DELETE ON vek_records BEGIN DELETE FROM " + copy + " WHERE key = OLD." + own +
               " AND NOT EXISTS (SELECT 1 FROM vek_records WHERE " + own + " = OLD." + own + "); END;\n";
      }
    }
    sql += viewSql(layout, view);
  }
  sql += sqliteSideTablesSql(layout);
  for (const SideTable& table : layout.sideTables) {
    if (table.view.name.empty()) continue;
    sql += "DROP VIEW IF EXISTS \"" + table.view.name + "\";\n" + sideViewSql(table, longestText(layout));
  }
  return sql;
}

int refreshSqliteViews(sqlite3* db, const FileLayout& layout) {
  if (!keepsViews(layout)) return SQLITE_OK;
  SqliteStatement version = prepareSqlite(db, "SELECT value FROM vek_meta WHERE name = 'views'");
  if (version && sqlite3_step(version.get()) == SQLITE_ROW) {
    const unsigned char* v = sqlite3_column_text(version.get(), 0);
    if (v && std::string(reinterpret_cast<const char*>(v)) == kSqliteViewsVersion) return SQLITE_OK;
  }
  version.reset();
  std::string sql = "BEGIN IMMEDIATE;\n" + sqliteViewSchema(layout) +
                    "INSERT OR REPLACE INTO vek_meta(name, value) VALUES('views', '" + kSqliteViewsVersion + "');\nCOMMIT;";
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return rc;
}

namespace {

// vek_copy_given(): 1 while the store writes the copy of the record beside
// the one it adds itself. Known only to the connection that installs it, as
// its triggers are.
void copyGiven(sqlite3_context* context, int, sqlite3_value**) {
  sqlite3_result_int(context, *static_cast<const bool*>(sqlite3_user_data(context)) ? 1 : 0);
}

}  // namespace

GivenCopy attachViewSources(sqlite3* db, const std::string& path, const FileLayout& layout, const bool* given) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  for (const ViewDef& view : layout.views) {
    if (!view.lookup) continue;
    const FileLayout& other = *view.lookup;
    std::string source = dir + other.fileName;
    struct stat st;
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    SqliteStatement attach = prepareSqlite(db, "ATTACH DATABASE ?1 AS vek_from");
    if (!attach) return {};
    sqlite3_bind_text(attach.get(), 1, source.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(attach.get()) != SQLITE_DONE) return {};
    attach.reset();
    // Only a file of ours with the layout the view reads is copied from.
    SqliteStatement ours = prepareSqlite(db, "SELECT value FROM vek_from.vek_meta WHERE name = 'layout'");
    bool usable = ours && sqlite3_step(ours.get()) == SQLITE_ROW && sqlite3_column_text(ours.get(), 0) &&
                  other.fileName == reinterpret_cast<const char*>(sqlite3_column_text(ours.get(), 0));
    ours.reset();
    if (!usable) {
      sqlite3_exec(db, "DETACH DATABASE vek_from", nullptr, nullptr, nullptr);
      return {};
    }
    std::string copy = "main." + copyTable(other);
    std::string wanted, sql;
    GivenCopy givenCopy;
    if (view.ownField < 0) {
      wanted = "SELECT recno, record FROM vek_from.vek_records WHERE recno = 1";
    } else {
      std::string own = keyColumnOf(layout.fields[view.ownField]);
      std::string theirs = keyColumnOf(other.fields[view.lookupField]);
      wanted = "SELECT " + theirs + ", record FROM vek_from.vek_records WHERE " + theirs + " IN (SELECT " + own +
               " FROM main.vek_records)";
      // A trigger names its tables unqualified; the copy is only in main.
      std::string fill = "INSERT OR REPLACE INTO " + copyTable(other) + "(key, record) SELECT " + theirs +
                         ", record FROM vek_from.vek_records WHERE " + theirs + " = NEW." + own + ";";
      // An add given the record beside it (a recall search, which has just
      // read the patient) has the store write that one, by a statement of
      // its own, which costs less than the trigger even when told to stand aside.
      bool canBeGiven = sqlite3_create_function_v2(db, "vek_copy_given", 0, SQLITE_UTF8, const_cast<bool*>(given),
                                                   copyGiven, nullptr, nullptr, nullptr) == SQLITE_OK;
      sql = "CREATE TEMP TRIGGER vek_copy_on_add AFTER INSERT ON main.vek_records" +
            std::string(canBeGiven ? " WHEN NOT vek_copy_given()" : "") + " BEGIN " + fill + " END;\n"
            "CREATE TEMP TRIGGER vek_copy_on_change AFTER UPDATE ON main.vek_records BEGIN " + fill + " END;\n";
      if (canBeGiven) givenCopy = GivenCopy{"INSERT OR REPLACE INTO " + copy + "(key, record) VALUES(?1, ?2)", view.ownField};
    }
    // The copy is written only when it differs, so that an open of an
    // unchanged office writes nothing.
    SqliteStatement differs = prepareSqlite(db, "SELECT EXISTS (" + wanted + " EXCEPT SELECT key, record FROM " + copy +
                                                    ") OR EXISTS (SELECT key, record FROM " + copy + " EXCEPT " + wanted + ")");
    if (differs && sqlite3_step(differs.get()) == SQLITE_ROW && sqlite3_column_int(differs.get(), 0) != 0) {
      differs.reset();
      std::string refresh = "BEGIN IMMEDIATE; DELETE FROM " + copy + "; INSERT INTO " + copy + "(key, record) " + wanted + "; COMMIT;";
      if (sqlite3_exec(db, refresh.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    differs.reset();
    if (!sql.empty() && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) givenCopy = {};
    if (view.ownField < 0) sqlite3_exec(db, "DETACH DATABASE vek_from", nullptr, nullptr, nullptr);
    return givenCopy;  // one file read beside another
  }
  return {};
}

}  // namespace vek
