// A run of the program: the program procedure VEK_MNU, started over after a
// restart, until QUIT, a chain or a stop ends it.
#pragma once

#include <string>

namespace vek {

struct ProgramOutcome {
  int exitCode = 0;
  bool endedByQuit = false;
  std::string error;  // set when a stop ended the run
  int signal = 0;     // the signal that ended the run, which the process then dies of
};

ProgramOutcome runProgram();

}  // namespace vek
