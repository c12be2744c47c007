// The SQL of the side tables (runtime/keyed/side_table.h) of a data file on
// the database server: a table beside the file's, named after both
// (appoints_dat_history), with an index over its leading columns (its view
// is one of the file's views, pg_views.h). Every statement may run again
// where they exist already.
#pragma once

#include <string>
#include <vector>

#include "runtime/keyed/file_layout.h"

namespace vek {

// The table's name, unquoted and without its schema.
std::string pgSideTableName(const std::string& fileName, const SideTable& table);

// The statements that make every side table of `layout` and its index in
// `schema` (quoted), where they are missing.
std::vector<std::string> pgSideTablesSql(const FileLayout& layout, const std::string& schema);

// The meta row that names the side tables made, so that the file's drop
// finds them: its name, and its value for `layout`.
constexpr const char* kPgSideTablesMeta = "side_tables";
std::string pgSideTablesMetaValue(const FileLayout& layout);

// "SELECT id, <columns> FROM <table>" of the rows whose leading `matched`
// columns equal $1, $2 ... and whose id is above the next parameter, in the
// order of ids, LIMIT the one after.
std::string pgSideRowsSql(const std::string& schema, const std::string& fileName, const SideTable& table,
                          size_t matched);

}  // namespace vek
