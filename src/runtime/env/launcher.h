// Starting the suite's other programs: a chain (this program ends and the named
// one takes its place) or a batch file run through the command interpreter and
// returned from. Programs are looked up in the suite's program directory (the
// setting VEK_PROGRAMS; by default the directory holding vek_mnu) and then on
// PATH. Names are fixed by the menus; nothing from data reaches a command line.
#pragma once

#include <memory>
#include <string>

#include "runtime/base/status.h"

namespace vek {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Replaces this process by `program`. Returns only when that is impossible,
  // with the reason.
  virtual Status chain(const std::string& program) = 0;
  // Runs `batchFile` through the shell and waits for it; fails when it cannot
  // be started.
  virtual Status run(const std::string& batchFile) = 0;
};

}  // namespace vek
