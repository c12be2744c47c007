// The real launcher. A chain execs the program in place of this process; a
// batch file runs under /bin/sh as a script argument after "--", so neither
// its name nor its directory is ever parsed as a command line or an option. Only plain names are started: a name with a slash
// could reach outside the program directory and PATH.
#include "runtime/posix/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>


extern char** environ;

namespace vek {

namespace {

std::string programDirectory(Env& env) {
  std::string dir = env.setting("VEK_PROGRAMS");
  if (!dir.empty()) return dir;
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  std::string exe(path);
  return exe.substr(0, exe.find_last_of('/'));
}

bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool isRegularFile(const std::string& path, bool needExec) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !needExec || access(path.c_str(), X_OK) == 0;
}

// The program directory first, then every directory of PATH. An empty PATH
// entry would mean the current directory, which holds data, not programs.
std::string find(Env& env, const std::string& name, bool needExec) {
  if (!isPlainName(name)) return "";
  std::string candidate = programDirectory(env) + "/" + name;
  if (isRegularFile(candidate, needExec)) return candidate;
  std::stringstream dirs(env.setting("PATH"));
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty() || dir[0] != '/') continue;
    candidate = dir + "/" + name;
    if (isRegularFile(candidate, needExec)) return candidate;
  }
  return "";
}

// The message line is short: a long directory shows by its tail.
Status notFound(Env& env) {
  constexpr size_t kMost = 16;
  std::string dir = programDirectory(env);
  if (dir.size() > kMost) dir = "..." + dir.substr(dir.size() - (kMost - 3));
  return {kErrNotFound, "not found in " + dir + " or on PATH"};
}

Status systemError() { return {kErrIo, std::strerror(errno)}; }

// Files and sockets of this program are not the next program's business.
void closeOnExec() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(entry.path().filename().c_str());
    if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
}

// While the batch file runs it owns the keyboard: Ctrl-C and Ctrl-\ are for
// it, and must not end this program, which is waiting to take the screen back.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &int_);
    sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~IgnoreInterrupts() {
    sigaction(SIGINT, &int_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
  }
  // In the child, before exec: the batch file gets the ordinary behaviour.
  void restoreDefaultsForChild() const {
    if (int_.sa_handler != SIG_IGN) signal(SIGINT, SIG_DFL);
    if (quit_.sa_handler != SIG_IGN) signal(SIGQUIT, SIG_DFL);
  }

 private:
  struct sigaction int_ {}, quit_ {};
};

class RealLauncher : public Launcher {
 public:
  explicit RealLauncher(Env& env) : env_(env) {}

  Status chain(const std::string& program) override {
    std::string path = find(env_, program, true);
    if (path.empty()) return notFound(env_);
    closeOnExec();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    execve(path.c_str(), argv, environ);
    if (errno == ENOEXEC) {
      // A script without a #! line, as a shell would run it.
      char* shArgv[] = {const_cast<char*>("sh"), const_cast<char*>("--"), const_cast<char*>(path.c_str()), nullptr};
      execve("/bin/sh", shArgv, environ);
    }
    return systemError();
  }

  Status run(const std::string& batchFile) override {
    std::string path = find(env_, batchFile, false);
    if (path.empty()) return notFound(env_);
    IgnoreInterrupts ignore;
    pid_t pid = fork();
    if (pid < 0) return systemError();
    if (pid == 0) {
      ignore.restoreDefaultsForChild();
      // "--": a path that begins with "-" (a program directory named "-e")
      // is the script to run, never an option of the shell.
      char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("--"), const_cast<char*>(path.c_str()), nullptr};
      execve("/bin/sh", argv, environ);
      _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {};
  }

 private:
  Env& env_;
};

}  // namespace

std::unique_ptr<Launcher> makeRealLauncher(Env& env) { return std::make_unique<RealLauncher>(env); }

}  // namespace vek
