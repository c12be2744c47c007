// Programs that tests start: the tools and helpers they run as the office
// would, each with its standard output on a pipe or in a file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vek {

struct ChildOutput {
  bool pipeOut = false;  // standard output on a pipe the test reads (Child::out)
  std::string outFile;   // else into this file, when given
  std::string errFile;   // standard error into this file, when given
};

struct Child {
  pid_t pid = -1;  // -1: it could not be started
  int out = -1;    // the read end of its standard output, with pipeOut
};

// Starts the program argv[0] with the arguments `argv` and this process's
// environment.
Child startChild(const std::vector<std::string>& argv, const ChildOutput& output = {});

// Waits for the child to end; its status as waitpid gives it (WIFEXITED...),
// or -1 when there is no such child.
int waitChild(pid_t pid);

}  // namespace vek
