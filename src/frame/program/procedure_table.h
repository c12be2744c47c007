// The program's procedures, which the procedure map calls by name: the
// program and every test of its procedures install them before calling one.
#pragma once

#include <vector>

#include "frame/procedure_map.h"

namespace vek {

std::vector<ProcedureEntry> programProcedures();
void installProgramProcedures();

}  // namespace vek
