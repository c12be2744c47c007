// Shell commands for the scripts that start the tests' private servers.
#pragma once

#include <string>

namespace vek {

// `s` as one word of a shell command, in single quotes.
std::string shellQuoted(const std::string& s);

// Runs a shell command and gives its stdout; `ok` tells whether it exited 0.
std::string runShell(const std::string& command, bool* ok);

}  // namespace vek
