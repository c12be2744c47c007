// The read-only views of data files for report writers (ViewDef in
// view_def.h), of their records and of the tables they keep beside them, rendered in PostgreSQL's SQL: plain SQL functions decode
// the record bytes (code page 437 through a table of its 256 characters
// held in the function vek_text, which convert_from cannot do; packed
// decimal; little-endian numbers; day numbers), so that psql reads them with nothing loaded. A view reads the
// other files' tables of the office's database directly; it is made once
// every table it reads is there, and made again when a file it reads is
// made anew (a copy or restore drops the tables, and their views with them).
#pragma once

#include <string>
#include <vector>

#include "runtime/keyed/file_layout.h"

namespace vek {

// Marks the views of this version (a comment on each).
constexpr const char* kPgViewsVersion = "vek views 2";

// The statements that make the functions in `schema` (quoted), made or replaced. Every name in them is qualified, as
// the store's transactions search no schema but pg_catalog.
std::vector<std::string> pgViewFunctionsSql(const std::string& schema);
// The statements that make the views of `layout` in `schema`, made or
// replaced: those of its side tables, and with `recordViews` those of its
// records.
std::vector<std::string> pgViewsSql(const FileLayout& layout, const std::string& schema, bool recordViews);
// The view `name` in `schema`, qualified.
std::string pgViewName(const std::string& schema, const std::string& name);

}  // namespace vek
