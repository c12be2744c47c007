#include "runtime/postgres/pg_side_tables.h"

#include "runtime/postgres/pg_store.h"

namespace vek {

namespace {

void addTable(const std::string& schema, const std::string& fileName, const SideTable& table,
              std::vector<std::string>* sql) {
  std::string name = pgSideTableName(fileName, table);
  std::string create = "CREATE TABLE IF NOT EXISTS " + schema + "." + pgQuoted(name) +
                       "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
  for (const SideColumn& c : table.columns)
    create += ", " + pgQuoted(c.name) + (c.type == SideColumnType::Number ? " bigint NOT NULL" : " bytea NOT NULL");
  sql->push_back(create + ")");
  std::string index = "CREATE INDEX IF NOT EXISTS " + pgQuoted(name + "_find") + " ON " + schema + "." + pgQuoted(name) + "(";
  for (int i = 0; i < table.indexed; ++i) index += pgQuoted(table.columns[static_cast<size_t>(i)].name) + ", ";
  sql->push_back(index + "id)");
}

}  // namespace

std::string pgSideTableName(const std::string& fileName, const SideTable& table) {
  return pgTableOf(fileName) + "_" + table.name;
}

std::vector<std::string> pgSideTablesSql(const FileLayout& layout, const std::string& schema) {
  std::vector<std::string> sql;
  for (const SideTable& table : layout.sideTables) addTable(schema, layout.fileName, table, &sql);
  return sql;
}

std::string pgSideTablesMetaValue(const FileLayout& layout) {
  std::string names;
  for (const SideTable& table : layout.sideTables) names += (names.empty() ? "" : ",") + table.name;
  return names;
}

std::string pgSideRowsSql(const std::string& schema, const std::string& fileName, const SideTable& table,
                          size_t matched) {
  std::string sql = "SELECT id";
  for (const SideColumn& c : table.columns) sql += ", " + pgQuoted(c.name);
  sql += " FROM " + schema + "." + pgQuoted(pgSideTableName(fileName, table)) + " WHERE ";
  for (size_t i = 0; i < matched; ++i) sql += pgQuoted(table.columns[i].name) + " = $" + std::to_string(i + 1) + " AND ";
  return sql + "id > $" + std::to_string(matched + 1) + " ORDER BY id LIMIT $" + std::to_string(matched + 2);
}

}  // namespace vek
