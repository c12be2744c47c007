// The real printers. A CUPS queue gets each report as one job through `lp`
// (spawned with an argument vector, the report on its standard input); a
// device is written directly and asked for its status; a file printer appends
// every report to the file.
#include "runtime/printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/settings.h"

extern char** environ;

namespace vek {

namespace {

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Runs a program with an argument vector, feeding `input` to its standard
// input; returns its exit status, or -1 when it could not be run.
int runWithInput(const std::vector<std::string>& args, const std::string& input, bool quiet) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipefd[0], 0);
    close(pipefd[0]);
    close(pipefd[1]);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      if (quiet) dup2(devnull, 2);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipefd[0]);
  auto old = signal(SIGPIPE, SIG_IGN);
  writeAll(pipefd[1], input);
  close(pipefd[1]);
  signal(SIGPIPE, old);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program and returns what it printed.
std::string capture(const std::vector<std::string>& args, int* status) {
  int pipefd[2];
  *status = -1;
  if (pipe(pipefd) != 0) return "";
  pid_t pid = fork();
  if (pid < 0) return "";
  if (pid == 0) {
    dup2(pipefd[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

class JobBuffer : public Printer {
 public:
  bool openReport() override { job_.clear(); return true; }
  void print(std::string_view bytes) override { job_.append(bytes); }
  const std::string& lastError() const override { return error_; }

 protected:
  std::string job_, error_;
};

class FilePrinter : public JobBuffer {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  uint8_t status() override {
    int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return kPrinterSelected | kPrinterIoError;
    close(fd);
    return kPrinterReady;
  }
  bool closeReport() override {
    int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) { error_ = path_ + ": " + std::strerror(errno); return false; }
    bool ok = writeAll(fd, job_);
    if (!ok) error_ = path_ + ": " + std::strerror(errno);
    ok = (close(fd) == 0) && ok;
    job_.clear();
    return ok;
  }

 private:
  std::string path_;
};

class DevicePrinter : public JobBuffer {
 public:
  explicit DevicePrinter(std::string path) : path_(std::move(path)) {}
  // A parallel port's status register has ERROR active low; the BIOS reports
  // it the other way round and adds the time-out bit, which a device never sets.
  uint8_t status() override {
    int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY ? kPrinterSelected : static_cast<uint8_t>(kPrinterSelected | kPrinterIoError);
    int raw = 0;
    uint8_t ah = kPrinterReady;
    if (ioctl(fd, LPGETSTATUS, &raw) == 0) {
      ah = static_cast<uint8_t>(raw & 0xF0);
      if (!(raw & LP_PERRORP)) ah |= kPrinterIoError;
    }
    close(fd);
    return ah;
  }
  bool closeReport() override {
    int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) { error_ = path_ + ": " + std::strerror(errno); return false; }
    bool ok = writeAll(fd, job_);
    if (!ok) error_ = path_ + ": " + std::strerror(errno);
    close(fd);
    job_.clear();
    return ok;
  }

 private:
  std::string path_;
};

class CupsPrinter : public JobBuffer {
 public:
  explicit CupsPrinter(std::string queue) : queue_(std::move(queue)) {}
  // A queue spools, so only a stopped queue or no queue at all is "not ready".
  uint8_t status() override {
    int st = 0;
    std::string out = capture(queue_.empty() ? std::vector<std::string>{"lpstat", "-d", "-p"}
                                             : std::vector<std::string>{"lpstat", "-p", queue_},
                              &st);
    if (st != 0) return kPrinterSelected | kPrinterIoError;
    if (out.find("disabled") != std::string::npos) return kPrinterSelected | kPrinterIoError;
    if (queue_.empty() && out.find("no system default") != std::string::npos)
      return kPrinterSelected | kPrinterIoError;
    return kPrinterReady;
  }
  bool closeReport() override {
    std::vector<std::string> args{"lp", "-s"};
    if (!queue_.empty()) { args.push_back("-d"); args.push_back(queue_); }
    args.push_back("-o");
    args.push_back("raw");
    int st = runWithInput(args, job_, false);
    job_.clear();
    if (st != 0) { error_ = "lp failed"; return false; }
    return true;
  }

 private:
  std::string queue_;
};

}  // namespace

std::unique_ptr<Printer> makeConfiguredPrinter() {
  std::string spec = setting("VEK_PRINTER", "lp");
  if (spec.rfind("file:", 0) == 0) return std::make_unique<FilePrinter>(spec.substr(5));
  if (spec.rfind("device:", 0) == 0) return std::make_unique<DevicePrinter>(spec.substr(7));
  if (spec.rfind("lp:", 0) == 0) return std::make_unique<CupsPrinter>(spec.substr(3));
  return std::make_unique<CupsPrinter>("");
}

}  // namespace vek
