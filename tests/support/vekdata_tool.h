// The vekdata program built beside the tests, run on a data directory as a
// front desk would run it.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace vek {

// Its path; empty when it is not built next to the test program.
std::string vekdataProgram();

// Runs `vekdata -C dir args...` to its end (or for `limit` at the most).
ChildRun runVekdata(const std::string& dir, const std::vector<std::string>& args,
                    std::chrono::milliseconds limit = kChildTimeLimit);

}  // namespace vek
