// The keyed files of an office on whichever store holds them: the SQLite
// files of the data directory, or the tables of the database server named by
// the setting VEK_DATABASE.
#pragma once

#include <string>

#include "runtime/keyed/file_layout.h"

namespace vek {

// The connection string of the database server; empty for the SQLite files.
std::string databaseSetting();

// Whether the keyed file of `layout` exists on the chosen store (a failure to
// ask the server is thrown as the command's failure).
bool keyedFilePresent(const FileLayout& layout);

}  // namespace vek
