// Creates the terminal the program runs on.
#pragma once

#include <memory>

#include "runtime/env/env.h"

namespace vek {

// The real terminal on standard input and output, of the type the setting
// TERM names. Fails with a text for the user when standard input or output is
// not a terminal, or the terminal type is unknown or cannot do the job.
Status makeRealTerminal(Env& env, std::unique_ptr<Terminal>* terminal);

}  // namespace vek
