// The system's launcher: programs looked up in the suite's program directory
// (the setting VEK_PROGRAMS; by default the directory holding vek_mnu) and
// then on the PATH setting.
#pragma once

#include <memory>

#include "runtime/env/env.h"

namespace vek {

std::unique_ptr<Launcher> makeRealLauncher(Env& env);

}  // namespace vek
