// Starting the suite's other programs: a chain (this program ends and the named
// one takes its place) or a batch file run through the command interpreter and
// returned from. Programs are looked up in the suite's program directory (the
// setting VEK_PROGRAMS; by default the directory holding vek_mnu) and then on
// PATH. Names are fixed by the menus; nothing from data reaches a command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vek {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Replaces this process by `program`. Returns only when that is impossible,
  // with the reason in `error`.
  virtual void chain(const std::string& program, std::string* error) = 0;
  // Runs `batchFile` through the shell and waits for it. False with `error`
  // when it cannot be started.
  virtual bool run(const std::string& batchFile, std::string* error) = 0;
};

std::unique_ptr<Launcher> makeRealLauncher();

}  // namespace vek
