// Creates the terminal the program runs on.
#pragma once

#include <memory>

#include "runtime/terminal.h"

namespace vek {

// The real terminal on standard input and output, of the type in $TERM.
// Throws std::runtime_error with a text for the user when standard input or
// output is not a terminal, or the terminal type is unknown.
std::unique_ptr<Terminal> makeRealTerminal();

}  // namespace vek
