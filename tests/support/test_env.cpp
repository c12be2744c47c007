/*
 * Puts a local Env into the runtime, then installs the program's procedures.
 */
#include "support/test_env.h"

#include "frame/program/procedure_table.h"
#include "runtime/screen/runtime.h"
#include "runtime/system/system_env.h"

namespace vek {

void installTestEnv() {
  rt().setEnv(makeLocalEnv());
  installProgramProcedures();
}

}  // namespace vek
