#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vek {

Child startChild(const std::vector<std::string>& argv, const ChildOutput& output) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  if (output.pipeOut) {
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return {};
    }
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else if (!output.outFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!output.errFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, output.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  Child child;
  pid_t pid = -1;
  if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) child.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  if (output.pipeOut) {
    ::close(pipeFds[1]);
    if (child.pid < 0) ::close(pipeFds[0]); else child.out = pipeFds[0];
  }
  return child;
}

int waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace vek
