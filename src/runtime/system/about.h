// What the programs tell an IT person who asks (--version, --help): the
// version of the system, the store the settings choose, the libraries in use
// and the settings both programs read.
#pragma once

#include <string>
#include <vector>

#include "runtime/env/env.h"

namespace vek {

// The version of the system, as the build names it ("1.0.0").
std::string systemVersion();

// The text of --version: "PROGRAM VERSION", the store in use and the
// libraries (SQLite, libpq, libcups, OpenSSL, then `moreLibraries`). With no
// environment (its settings could not be read), `problem` says why the store
// cannot be told.
std::string versionText(const std::string& program, Env* env, const std::string& problem,
                        const std::vector<std::string>& moreLibraries = {});

// The settings, as --help lists them.
extern const char kSettingsHelp[];

}  // namespace vek
