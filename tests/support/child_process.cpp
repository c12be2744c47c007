/*
 * Runs programs and functions in child processes, collecting their output under a time limit.
 * runProgram and runInChild share one path: start the child, drain its pipes, then reap it.
 * Draining comes first because a child blocked on a full pipe would not exit. startChild and
 * forkUntilReady hand back a running child instead, which the caller must reap, for instance with
 * waitChild.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

// Passed to posix_spawn so that the child gets this process's environment.
extern char** environ;

namespace vek {

namespace {

using Clock = std::chrono::steady_clock;

// Both ends are close-on-exec, so the program keeps only the copy that dup2 puts on target. A
// stray write end in another child would keep the reader from seeing the end.
bool openPipe(int fds[2], posix_spawn_file_actions_t* actions, int target) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_adddup2(actions, fds[1], target);
  return true;
}

// The parent's end of a pipe whose writer side it has no use for.
int readEnd(int fds[2], bool started) {
  ::close(fds[1]);
  // The parent's write end had to be closed first, or reading would never reach the end. Without a
  // child the read end goes too, and -1 tells drainUntil there is no stream.
  if (started) return fds[0];
  ::close(fds[0]);
  return -1;
}

// A write may take only part of the text, so each round resumes at done. An error other than an
// interrupt drops the rest.
void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, since poll would take that as waiting forever.
  return left < 0 ? 0 : static_cast<int>(left);
}

// Reads the descriptors (-1: none) until each reaches its end or the
// deadline comes; closes them. False when the deadline came first.
bool drainUntil(Clock::time_point deadline, int fdOut, std::string* out, int fdErr, std::string* err) {
  struct Stream {
    int fd;
    std::string* text;
  } streams[] = {{fdOut, out}, {fdErr, err}};
  bool inTime = true;
  for (;;) {
    pollfd polled[2];
    nfds_t count = 0;
    // Rebuilt each round, so a stream set to -1 drops out; with none left the drain ended in time.
    for (const Stream& s : streams)
      if (s.fd >= 0) polled[count++] = pollfd{s.fd, POLLIN, 0};
    if (count == 0) break;
    int wait = millisecondsUntil(deadline);
    int ready = ::poll(polled, count, wait);
    if (ready < 0 && errno == EINTR) continue;
    // Zero is the deadline; a poll error is treated the same way, and reap then kills the child.
    if (ready <= 0) {
      inTime = false;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Any event counts, not just POLLIN: a closed writer may raise only POLLHUP, and the read
      // must still run to find the end.
      if (polled[i].revents == 0) continue;
      for (Stream& s : streams) {
        if (s.fd != polled[i].fd) continue;
        char buf[4096];
        ssize_t n = ::read(s.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
          s.text->append(buf, static_cast<size_t>(n));
        } else {
          ::close(s.fd);
          s.fd = -1;
        }
      }
    }
  }
  for (const Stream& s : streams)
    if (s.fd >= 0) ::close(s.fd);
  return inTime;
}

// Waits for the child until the deadline, then kills it; fills finished and
// code of `run`.
void reap(pid_t pid, Clock::time_point deadline, bool inTime, ChildRun* run) {
  int status = 0;
  // If draining ran out of time, the loop is skipped and the child is killed at once.
  while (inTime) {
    struct rusage usage {};
    // Polled without blocking because wait4 takes no timeout; it also supplies the peak memory,
    // which Linux gives in kilobytes.
    pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      run->finished = true;
      // Exit code 3 gives 3; death by a signal gives -1 with finished still true.
      run->code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      run->peakKb = usage.ru_maxrss;
      return;
    }
    if (done < 0 && errno != EINTR) return;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  // Collects the killed child so no zombie remains; finished is left unset.
  waitChild(pid);
}

}  // namespace

Child startChild(const std::vector<std::string>& argv, const ChildOutput& output) {
  // posix_spawn wants writable char pointers, so they point into this copy, which must stay
  // unchanged until the spawn. The first argument must be a path, as PATH is not searched.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int outFds[2] = {-1, -1}, errFds[2] = {-1, -1};
  bool piped = true;
  if (output.pipeOut) {
    piped = openPipe(outFds, &actions, 1);
  } else if (!output.outFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // For errors a file wins over a pipe, while for output the pipe wins.
  if (!output.errFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, output.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (output.pipeErr && piped) {
    piped = openPipe(errFds, &actions, 2);
  }

  Child child;
  pid_t pid = -1;
  if (piped && posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) child.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The descriptor is still -1 if no pipe was made.
  if (outFds[0] >= 0) child.out = readEnd(outFds, child.pid >= 0);
  if (errFds[0] >= 0) child.err = readEnd(errFds, child.pid >= 0);
  return child;
}

// Returns the raw wait status, not an exit code, or -1 if waiting fails.
int waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

ChildRun runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  ChildRun run;
  // Taken before the start, so one limit covers starting, draining and waiting.
  Clock::time_point deadline = Clock::now() + limit;
  ChildOutput pipes;
  pipes.pipeOut = pipes.pipeErr = true;
  Child child = startChild(argv, pipes);
  if (child.pid < 0) return run;
  bool inTime = drainUntil(deadline, child.out, &run.out, child.err, &run.err);
  reap(child.pid, deadline, inTime, &run);
  return run;
}

ChildRun runInChild(const std::function<int(std::string* report)>& body, std::chrono::milliseconds limit) {
  ChildRun run;
  Clock::time_point deadline = Clock::now() + limit;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    std::string text;
    // Runs in a copy of the process: changes to memory stay there, and only the text and the low 8
    // bits of the code come back.
    int code = body(&text);
    writeAll(report[1], text);
    ::_exit(code);
  }
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return run;
  }
  bool inTime = drainUntil(deadline, report[0], &run.out, -1, nullptr);
  reap(pid, deadline, inTime, &run);
  return run;
}

pid_t forkUntilReady(const std::function<void(const std::function<void()>& ready)>& body) {
  int told[2];
  if (::pipe2(told, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(told[0]);
    body([&] {
      writeAll(told[1], "r");
      ::close(told[1]);
    });
    ::_exit(0);
  }
  ::close(told[1]);
  char c = 0;
  ssize_t n;
  do {
    // Reads one byte if the child became ready, or 0 if it ended first and so closed the pipe.
    n = pid < 0 ? 0 : ::read(told[0], &c, 1);
  } while (n < 0 && errno == EINTR);
  ::close(told[0]);
  // A child that never became ready is reaped here, so the caller gets -1 and owes nothing.
  if (pid > 0 && n != 1) waitChild(pid);
  return n == 1 ? pid : -1;
}

}  // namespace vek
