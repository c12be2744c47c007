// Views of data files in PostgreSQL's SQL (pg_views.h). Every text is built
// from the layout, a constant of the program, and the schema setting, quoted.
#include "runtime/postgres/pg_views.h"

#include <cstdio>

#include "runtime/base/cp437.h"
#include "runtime/keyed/record_check.h"
#include "runtime/postgres/pg_side_tables.h"
#include "runtime/postgres/pg_store.h"

namespace vek {
namespace {

std::string num(int64_t n) { return std::to_string(n); }

// Builds SQL expressions as text and runs nothing. The row names it writes, `vek_r`, `vek_l` and
// `vek_slot`, have to be supplied by the FROM clause that pgViewsSql puts together.
class Renderer {
 public:
  explicit Renderer(const std::string& schema) : fn_(schema + ".") {}

  // `element` is SQL text counted from 0, so it can be a fixed number or an expression over the
  // slot of the row.
  std::string valueOf(const std::string& rec, const FieldDef& f, const std::string& element) const {
    std::string x = bytesOf(rec, f, element);
    switch (f.type) {
      case FieldType::String: return call("vek_text", x);
      // A byte reads as 0 to 255, whereas vek_little gives signed numbers.
      case FieldType::Byte: return "get_byte(" + x + ", 0)";
      case FieldType::Short:
      case FieldType::Long: return call("vek_little", x);
      case FieldType::Decimal: return call("vek_packed", x);
      case FieldType::Date: return call("vek_date", call("vek_little", x));
      case FieldType::Time: return call("vek_hhmm", call("vek_little", x));
    }
    return "NULL";
  }

  std::string columnSql(const FileLayout& layout, const ViewDef& view, const ViewColumn& c) const {
    using W = ViewColumn::What;
    switch (c.what) {
      case W::Field: return valueOf("vek_r.record", layout.fields[c.field], num(c.element));
      case W::Memo: return call("vek_text", "vek_r.memo");
      // The slot series starts at 1 but elements are counted from 0, hence the - 1.
      case W::Element: return valueOf("vek_r.record", layout.fields[view.each], "vek_slot.i - 1");
      case W::ElementNumber: return "vek_slot.i";
      case W::ElementTime: {
        std::string start = call("vek_little", bytesOf("vek_l.record", view.lookup->fields[c.field], "0"));
        std::string incr = call("vek_little", bytesOf("vek_l.record", view.lookup->fields[c.second], "0"));
        // Times count hundredths of a second from 1 at midnight, and 6000 of them are a minute.
        // With a start of 2880001 (08:00) and a step of 15, slot 3 gives 2880001 + 2 * 15 * 6000 =
        // 3060001, shown as 08:30.
        return call("vek_hhmm", start + " + (vek_slot.i - 1) * " + incr + " * 6000");
      }
      // The other file comes in by a LEFT JOIN, so without a matching record these bytes are NULL
      // and every decoder passes the NULL on.
      case W::Lookup: return valueOf("vek_l.record", view.lookup->fields[c.field], "0");
      case W::Column: break;  // only in the view of a side table
    }
    return "NULL";
  }

  // A column of a side table's row `vek_r`.
  std::string sideValueOf(const SideTable& table, const ViewColumn& c) const {
    auto col = [&table](int i) { return "vek_r." + pgQuoted(table.columns[static_cast<size_t>(i)].name); };
    using S = ViewColumn::Shows;
    switch (c.shows) {
      case S::Number: return col(c.field);
      case S::NumberNotZero: return "NULLIF(" + col(c.field) + ", 0)";
      // convert_from raises an error on bytes that are not valid UTF-8, which fails the whole
      // query.
      case S::Utf8Text: return "convert_from(" + col(c.field) + ", 'UTF8')";
      case S::Cp437Text: return call("vek_text", col(c.field));
      case S::IsoDate: return call("vek_date", col(c.field));
      case S::ClockTime: return call("vek_hhmm", col(c.field));
      case S::IsoDateTime: {
        // Taking off 1 makes midnight 0: 3060001 becomes 3060000, which gives 8, 30 and 0, so
        // 08:30:00. A zero date makes vek_date NULL, and || then makes the whole text NULL.
        std::string t = "(" + col(c.second) + " - 1)";
        auto two = [](const std::string& n) { return "to_char(" + n + ", 'FM00')"; };
        return "to_char(" + call("vek_date", col(c.field)) + ", 'YYYY-MM-DD') || ' ' || " + two(t + " / 360000") +
               " || ':' || " + two(t + " / 6000 % 60") + " || ':' || " + two(t + " / 100 % 60");
      }
    }
    return "NULL";
  }

 private:
  static std::string bytesOf(const std::string& rec, const FieldDef& f, const std::string& element) {
    // SQL's substr counts from 1, so offset 10, size 2 and element 3 give substr(rec, 11 + 2 *
    // (3), 2), which starts at byte 17. The parentheses keep an expression such as `vek_slot.i -
    // 1` whole under the multiplication.
    return "substr(" + rec + ", " + num(f.offset + 1) + " + " + num(f.size) + " * (" + element + "), " + num(f.size) + ")";
  }
  std::string call(const char* function, const std::string& argument) const { return fn_ + function + "(" + argument + ")"; }

  std::string fn_;
};

}  // namespace

// `schema` comes already quoted and is used as it is; only the view's name is quoted here.
std::string pgViewName(const std::string& schema, const std::string& name) { return schema + "." + pgQuoted(name); }

std::vector<std::string> pgViewFunctionsSql(const std::string& schema) {
  const std::string s = schema + ".";
  // Code page 437 as an array of the 256 characters, written as Unicode
  // escapes: byte n is element n + 1. Byte 0 reads as a blank.
  std::string glyphs = "ARRAY[";
  for (int b = 0; b < 256; ++b) {
    char escape[16];
    // PostgreSQL text cannot hold a NUL, hence the blank for byte 0; at the end of a field rtrim
    // then removes it with the padding.
    std::snprintf(escape, sizeof escape, "U&'\\+%06X'", static_cast<unsigned>(b == 0 ? U' ' : cp437ToUnicode(static_cast<uint8_t>(b))));
    glyphs += std::string(b ? ", " : "") + escape;
  }
  glyphs += "]";
  // No function here calls another, so their order is free. vek_little adds up the bytes and takes
  // off the full range when the top bit is set: FE FF is 65534, less 65536 is -2. vek_packed reads
  // the hex digits and takes the last one as the sign: 12 34 5D is -12345, with no decimal point
  // applied. vek_hhmm takes the remainder twice so that a time before or past the day wraps into
  // it: 8640001 shows as 00:00.
  return {
      // Plain ASCII, the most of any office's data, is taken as it is; NUL
      // is kept from convert_from, which refuses it.
      "CREATE OR REPLACE FUNCTION " + s + "vek_text(b bytea) RETURNS text LANGUAGE sql IMMUTABLE AS $$ "
      "SELECT CASE WHEN b IS NULL THEN NULL WHEN position('\\x00'::bytea IN b) = 0 AND "
      "convert_from(b, 'LATIN1') ~ '^[ -~]*$' THEN rtrim(convert_from(b, 'LATIN1'), ' ') ELSE "
      "rtrim(coalesce((SELECT string_agg((" + glyphs + ")[get_byte(b, i) + 1], '' ORDER BY i) "
      "FROM generate_series(0, length(b) - 1) i), ''), ' ') END $$",
      "CREATE OR REPLACE FUNCTION " + s + "vek_little(b bytea) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ "
      "SELECT CASE WHEN v >= (1::bigint << (8 * length(b) - 1)) THEN v - (1::bigint << (8 * length(b))) ELSE v END "
      "FROM (SELECT sum(get_byte(b, i)::bigint << (8 * i))::bigint AS v FROM generate_series(0, length(b) - 1) i) s $$",
      "CREATE OR REPLACE FUNCTION " + s + "vek_packed(b bytea) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ "
      "SELECT CASE WHEN right(h, 1) IN ('b', 'd') THEN -1 ELSE 1 END * "
      "translate(left(h, length(h) - 1), 'abcdef', '000000')::bigint FROM (SELECT encode(b, 'hex') AS h) s $$",
      // Day 4 is 1 January 1801 (runtime/base/date.h); 0 is no date.
      "CREATE OR REPLACE FUNCTION " + s + "vek_date(n bigint) RETURNS date LANGUAGE sql IMMUTABLE AS $$ "
      "SELECT CASE WHEN n = 0 THEN NULL ELSE DATE '1800-12-28' + n::integer END $$",
      // A time within one day as HH:MM, as the daily sheet shows a slot's.
      "CREATE OR REPLACE FUNCTION " + s + "vek_hhmm(t bigint) RETURNS text LANGUAGE sql IMMUTABLE AS $$ "
      "SELECT CASE WHEN t IS NULL OR t = 0 THEN NULL ELSE to_char(cs / 360000, 'FM00') || ':' || "
      "to_char(cs / 6000 % 60, 'FM00') END FROM (SELECT ((t - 1) % 8640000 + 8640000) % 8640000 AS cs) s $$",
  };
}

namespace {

// A view made anew, marked with the version of the views.
void addView(const std::string& name, const std::string& select, std::vector<std::string>* sql) {
  // Dropped first because CREATE OR REPLACE VIEW cannot remove or retype columns. Without CASCADE
  // the drop fails if another view depends on this one.
  sql->push_back("DROP VIEW IF EXISTS " + name);
  sql->push_back("CREATE VIEW " + name + " AS " + select);
  sql->push_back("COMMENT ON VIEW " + name + " IS '" + kPgViewsVersion + "'");
}

}  // namespace

// The statements must run in the order given, and after those of pgViewFunctionsSql, whose
// functions the views call.
std::vector<std::string> pgViewsSql(const FileLayout& layout, const std::string& schema, bool recordViews) {
  std::vector<std::string> sql;
  Renderer render(schema);
  std::string table = schema + "." + pgQuoted(pgTableOf(layout.fileName));
  for (const ViewDef& view : layout.views) {
    if (!recordViews) break;
    std::string select, where;
    for (const ViewColumn& c : view.columns) {
      select += (select.empty() ? "" : ", ") + render.columnSql(layout, view, c) + " AS " + pgQuoted(c.name);
      // A NULL drops the row as well as an empty text does, because NULL <> '' is not true.
      if (c.required) where += std::string(where.empty() ? " WHERE " : " AND ") + pgQuoted(c.name) + " <> ''";
    }
    // The join with a one-row VALUES keeps the view from being one that
    // PostgreSQL would let a DELETE or UPDATE through: it is read-only.
    std::string from = table + " vek_r CROSS JOIN (VALUES (1)) AS vek_read_only(one)";
    // Repeats each record once for every element of the array field: 4 elements give 4 rows, with
    // `vek_slot.i` from 1 to 4.
    if (view.each >= 0)
      from += " CROSS JOIN generate_series(1, " + num(layout.fields[view.each].elements) + ") AS vek_slot(i)";
    if (view.lookup) {
      std::string other = schema + "." + pgQuoted(pgTableOf(view.lookup->fileName));
      // Without a field of its own to match, every row is joined to record 1 of the other file.
      // Otherwise the key columns are compared, not the record bytes; their strings are folded, so
      // case does not matter.
      std::string on = view.ownField < 0
                           ? std::string("vek_l.recno = 1")
                           : "vek_l." + pgQuoted("k_" + view.lookup->fields[view.lookupField].name) + " = vek_r." +
                                 pgQuoted("k_" + layout.fields[view.ownField].name);
      from += " LEFT JOIN " + other + " vek_l ON " + on;
    }
    // The inner SELECT is needed because `where` uses the columns' output names, which a WHERE at
    // the same level cannot see.
    addView(pgViewName(schema, view.name), "SELECT * FROM (SELECT " + select + " FROM " + from + ") AS v" + where, &sql);
  }
  for (const SideTable& side : layout.sideTables) {
    // A side table whose view has no name is kept without one.
    if (side.view.name.empty()) continue;
    std::string select;
    for (const ViewColumn& c : side.view.columns)
      select += (select.empty() ? "" : ", ") + render.sideValueOf(side, c) + " AS " + pgQuoted(c.name);
    // The same one-row join as above makes this view read-only too.
    std::string from = schema + "." + pgQuoted(pgSideTableName(layout.fileName, side)) +
                       " vek_r CROSS JOIN (VALUES (1)) AS vek_read_only(one)";
    addView(pgViewName(schema, side.view.name), "SELECT " + select + " FROM " + from, &sql);
  }
  return sql;
}

}  // namespace vek
