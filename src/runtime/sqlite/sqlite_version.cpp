/*
 * Words the SQLite version for display.
 */
#include "runtime/sqlite/sqlite_version.h"

#include <sqlite3.h>

namespace vek {

// Asks the linked library, as SQLITE_VERSION would give the header's version.
std::string sqliteVersion() { return std::string("SQLite ") + sqlite3_libversion(); }

}  // namespace vek
