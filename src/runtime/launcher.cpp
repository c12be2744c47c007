// The real launcher. A chain execs the program in place of this process; a
// batch file runs under /bin/sh as a script argument, so its name is never
// parsed as a command line.
#include "runtime/launcher.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sstream>

#include "runtime/settings.h"

extern char** environ;

namespace vek {

namespace {

std::string programDirectory() {
  std::string dir = setting("VEK_PROGRAMS");
  if (!dir.empty()) return dir;
  char path[PATH_MAX];
  // readlink adds no terminating zero, so one byte of the buffer is kept back for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  std::string exe(path);
  return exe.substr(0, exe.find_last_of('/'));
}

bool isRegularFile(const std::string& path, bool needExec) {
  struct stat st{};
  // The test for a regular file matters because a directory can pass the X_OK test as well. stat
  // follows links, so a link to a program is accepted.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !needExec || access(path.c_str(), X_OK) == 0;
}

// The program directory first, then every directory of PATH.
std::string find(const std::string& name, bool needExec) {
  std::string candidate = programDirectory() + "/" + name;
  if (isRegularFile(candidate, needExec)) return candidate;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry of PATH is skipped rather than taken as the current directory.
    if (dir.empty()) continue;
    candidate = dir + "/" + name;
    if (isRegularFile(candidate, needExec)) return candidate;
  }
  return "";
}

class RealLauncher : public Launcher {
 public:
  void chain(const std::string& program, std::string* error) override {
    std::string path = find(program, true);
    if (path.empty()) {
      *error = "program not found in " + programDirectory() + " or on PATH";
      return;
    }
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // On success execve does not return, so the line after it runs only on failure. The new
    // program gets its path as its sole argument and inherits this environment.
    execve(path.c_str(), argv, environ);
    *error = std::strerror(errno);
  }

  bool run(const std::string& batchFile, std::string* error) override {
    // The file need not be executable, since /bin/sh only reads it as a script.
    std::string path = find(batchFile, false);
    if (path.empty()) {
      *error = "file not found in " + programDirectory() + " or on PATH";
      return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
      *error = std::strerror(errno);
      return false;
    }
    if (pid == 0) {
      char* argv[] = {const_cast<char*>("sh"), const_cast<char*>(path.c_str()), nullptr};
      execve("/bin/sh", argv, environ);
      // Reached in the child only when the shell could not be started. _exit leaves without
      // running the parent's exit handlers or flushing its copied output buffers a second time.
      _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait; it is then taken up again, so that the batch file is not
    // left running behind this program.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Launcher> makeRealLauncher() { return std::make_unique<RealLauncher>(); }

}  // namespace vek
