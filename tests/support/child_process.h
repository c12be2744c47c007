// Programs and pieces of a test that run in a process of their own: the
// tools and helpers the office runs, with their output on pipes or in files,
// and functions that must be tried in a child (a hang, a chain, rights given
// up, a lock held by another process).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vek {

struct ChildOutput {
  bool pipeOut = false;  // standard output on a pipe the test reads (Child::out)
  std::string outFile;   // else into this file, when given
  std::string errFile;   // standard error into this file, when given
  bool pipeErr = false;  // else standard error on a pipe (Child::err)
};

struct Child {
  pid_t pid = -1;  // -1: it could not be started
  int out = -1;    // the read end of its standard output, with pipeOut
  int err = -1;    // the read end of its standard error, with pipeErr
};

// Starts the program argv[0] with the arguments `argv` and this process's
// environment.
Child startChild(const std::vector<std::string>& argv, const ChildOutput& output = {});

// Waits for the child to end; its status as waitpid gives it (WIFEXITED...),
// or -1 when there is no such child.
int waitChild(pid_t pid);

constexpr std::chrono::milliseconds kChildTimeLimit = std::chrono::seconds(60);

// How a program or function run in a child ended.
struct ChildRun {
  bool finished = false;  // false: it could not start, or ran past its time and was killed
  int code = -1;          // its exit code; -1 when it did not exit by itself
  std::string out, err;   // a program's standard output and error; a function's report
  long peakKb = 0;        // the most memory it held at once (resident), once finished
};

// Runs the program argv[0] to its end, or for `limit` at the most, with its
// standard output and error on pipes (which no file-size limit touches).
ChildRun runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit = kChildTimeLimit);

// Runs `body` in a forked child, or for `limit` at the most; what it returns
// is the child's exit code, what it puts in `report` comes back as out.
ChildRun runInChild(const std::function<int(std::string* report)>& body,
                    std::chrono::milliseconds limit = kChildTimeLimit);

// Forks a child that runs `body` and ends when it returns. Returns the
// child's process id once body has called ready(); -1 when the child ended
// (or could not start) without calling it.
pid_t forkUntilReady(const std::function<void(const std::function<void()>& ready)>& body);

}  // namespace vek
