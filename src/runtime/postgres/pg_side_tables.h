// The SQL of the side tables (runtime/keyed/side_table.h) of a data file on
// the database server: a table beside the file's, named after both
// (appoints_dat_history), with an index over its leading columns, and its
// view for report tools, which turns code page 437 into UTF-8 through the
// lookup table vek_cp437 of the same database. Every statement may run again
// where they exist already.
#pragma once

#include <string>
#include <vector>

#include "runtime/keyed/file_layout.h"

namespace vek {

// The table's name, unquoted and without its schema.
std::string pgSideTableName(const std::string& fileName, const SideTable& table);

// The statements that make every side table of `layout`, its index, the
// lookup table and the views in `schema` (quoted), where they are missing.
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

// The SQL expression that shows `column` of the view over the rows `row`,
// with the lookup table in `schema`.
std::string pgViewExpression(const SideTable& table, const ViewColumn& column, const std::string& row,
                             const std::string& schema);

}  // namespace vek
