// Owners of SQLite handles: a database connection that closes itself and a
// statement that finalizes itself, so that no path out of a function leaks
// one or frees it twice.
#pragma once

#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace vek {

struct SqliteCloser {
  void operator()(sqlite3* db) const noexcept;
};
struct SqliteFinalizer {
  void operator()(sqlite3_stmt* stmt) const noexcept;
};

using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// Opens `path` with the sqlite3_open_v2 `flags`. The connection is returned
// even when the open failed (SQLite then still hands one out, holding the
// reason); *rc says how it went.
SqliteDb openSqlite(const std::string& path, int flags, int* rc);

// The statement `sql` of `db`, or null when it does not compile. `flags` are
// those of sqlite3_prepare_v3.
SqliteStatement prepareSqlite(sqlite3* db, const std::string& sql, unsigned flags = 0);

}  // namespace vek
