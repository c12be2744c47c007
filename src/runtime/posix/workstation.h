// The workstation's own name for the desk that works at it: the host name
// and the terminal of the program ("frontpc:pts/3"), or the host name alone
// when the program has no terminal.
#pragma once

#include <string>

namespace vek {

std::string workstationName();

}  // namespace vek
