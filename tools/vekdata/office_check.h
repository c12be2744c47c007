// What vekdata check finds in an office as a whole, beyond each file: an
// office left partial or empty (a copy or restore stopped halfway by an
// older version, files deleted by hand), and files or a data directory that
// every account on the machine can read.
#pragma once

#include <string>
#include <vector>

namespace vek {

// Problems of the office as a whole; empty when it is whole.
std::vector<std::string> officeWholenessProblems();

// Warnings, each with the command that mends it.
std::vector<std::string> accessWarnings();

}  // namespace vek
