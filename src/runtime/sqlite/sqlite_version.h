// The SQLite library this program runs with, for --version.
#pragma once

#include <string>

namespace vek {

std::string sqliteVersion();  // "SQLite 3.40.1"

}  // namespace vek
