/*
 * Hands raw SQLite handles to owning pointers as soon as they exist.
 */
#include "runtime/sqlite/sqlite_handles.h"

#include <sqlite3.h>

namespace vek {

// With statements still unfinalized, the v2 close defers freeing until the last is finalized.
void SqliteCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

void SqliteFinalizer::operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }

SqliteDb openSqlite(const std::string& path, int flags, int* rc) {
  sqlite3* db = nullptr;
  *rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  return SqliteDb(db);
}

SqliteStatement prepareSqlite(sqlite3* db, const std::string& sql, unsigned flags) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, flags, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  // Blank or comment-only SQL also arrives here, with a null stmt.
  return SqliteStatement(stmt);
}

}  // namespace vek
