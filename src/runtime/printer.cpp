// The real printers. A CUPS queue gets each report as one job through `lp`
// (spawned with an argument vector, the report on its standard input); a
// device is written directly and asked for its status; a file printer appends
// every report to the file. Helper programs never write onto the screen: what
// they say goes into the printer's last error.
#include "runtime/printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/settings.h"

namespace vek {

namespace {

// What a printer that cannot be reached at all reports: selected, busy and in
// error, which every caller reads as "not ready".
constexpr uint8_t kPrinterUnreachable = kPrinterSelected | kPrinterIoError;

bool writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

struct Outcome {
  int status = -1;  // exit status; -1: could not be run or killed
  std::string out, err;
};

// Runs a program from an argument vector with `input` on its standard input,
// keeping what it writes to its standard output and its standard error.
Outcome spawn(const std::vector<std::string>& args, std::string_view input) {
  Outcome result;
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  int in[2] = {-1, -1};
  if (!out || !err || pipe2(in, O_CLOEXEC) != 0) {
    result.err = std::strerror(errno);
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  if (pid > 0) {
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);  // a program that stops reading early
    writeAll(in[1], input);
    close(in[1]);
    sigaction(SIGPIPE, &old, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (result.status == 127) result.status = -1;  // the program is not there
    lseek(fileno(out), 0, SEEK_SET);
    lseek(fileno(err), 0, SEEK_SET);
    result.out = readAll(fileno(out));
    result.err = readAll(fileno(err));
  } else {
    close(in[1]);
    result.err = std::strerror(errno);
  }
  std::fclose(out);
  std::fclose(err);
  return result;
}

class JobBuffer : public Printer {
 public:
  bool openReport() override {
    job_.clear();
    error_.clear();
    return true;
  }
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
    if (fd < 0) return kPrinterUnreachable;
    close(fd);
    return kPrinterReady;
  }
  bool closeReport() override {
    int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      error_ = path_ + ": " + std::strerror(errno);
      return false;
    }
    bool ok = writeAll(fd, job_);
    if (!ok) error_ = path_ + ": " + std::strerror(errno);
    ok = (close(fd) == 0) && ok;
    job_.clear();
    return ok;
  }

 private:
  std::string path_;
};

// A parallel port's status register, as the kernel returns it, has the busy
// line already inverted (1 = not busy) but acknowledge and error still active
// low; the BIOS inverts those two as well. The time-out bit is the BIOS's own
// and a device never sets it.
uint8_t biosStatusOf(int statusRegister) { return static_cast<uint8_t>((statusRegister & 0xF8) ^ 0x48); }

class DevicePrinter : public JobBuffer {
 public:
  explicit DevicePrinter(std::string path) : path_(std::move(path)) {}
  uint8_t status() override {
    int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY ? kPrinterSelected : kPrinterUnreachable;
    int raw = 0;
    uint8_t ah = kPrinterReady;  // a device without a status register
    if (ioctl(fd, LPGETSTATUS, &raw) == 0) ah = biosStatusOf(raw);
    close(fd);
    return ah;
  }
  bool closeReport() override {
    int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      error_ = path_ + ": " + std::strerror(errno);
      return false;
    }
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
    std::string queue = queue_.empty() ? defaultQueue() : queue_;
    if (queue.empty()) return kPrinterUnreachable;
    Outcome r = spawn({"lpstat", "-p", queue}, "");
    if (r.status != 0 || r.out.find("disabled") != std::string::npos) return kPrinterUnreachable;
    return kPrinterReady;
  }
  bool closeReport() override {
    std::vector<std::string> args{"lp", "-s"};
    if (!queue_.empty()) {
      args.push_back("-d");
      args.push_back(queue_);
    }
    args.push_back("-o");
    args.push_back("raw");
    Outcome r = spawn(args, job_);
    job_.clear();
    if (r.status == 0) return true;
    std::string why = firstLine(r.err);
    error_ = r.status < 0 && why.empty() ? "lp could not be run" : "lp failed" + (why.empty() ? "" : ": " + why);
    return false;
  }

 private:
  // The queue `lp` prints to when none is named.
  static std::string defaultQueue() {
    Outcome r = spawn({"lpstat", "-d"}, "");
    std::string line = firstLine(r.out);
    size_t colon = line.find(": ");
    if (r.status != 0 || line.rfind("system default destination", 0) != 0 || colon == std::string::npos)
      return "";
    return line.substr(colon + 2);
  }
  std::string queue_;
};

// A setting that names no printer: never ready, and says why when asked to print.
class MisconfiguredPrinter : public JobBuffer {
 public:
  explicit MisconfiguredPrinter(const std::string& spec)
      : why_("VEK_PRINTER=" + spec + " names no printer (lp, lp:QUEUE, device:PATH or file:PATH)") {
    error_ = why_;
  }
  uint8_t status() override { return kPrinterUnreachable; }
  bool closeReport() override {
    job_.clear();
    error_ = why_;
    return false;
  }

 private:
  std::string why_;
};

}  // namespace

std::unique_ptr<Printer> makeConfiguredPrinter() {
  std::string spec = setting("VEK_PRINTER", "lp");
  auto rest = [&](size_t n) { return spec.substr(n); };
  if (spec == "lp") return std::make_unique<CupsPrinter>("");
  // A queue name that starts with '-' would be read as an option by lp.
  if (spec.rfind("lp:", 0) == 0 && spec.size() > 3 && spec[3] != '-')
    return std::make_unique<CupsPrinter>(rest(3));
  if (spec.rfind("file:", 0) == 0 && spec.size() > 5) return std::make_unique<FilePrinter>(rest(5));
  if (spec.rfind("device:", 0) == 0 && spec.size() > 7) return std::make_unique<DevicePrinter>(rest(7));
  return std::make_unique<MisconfiguredPrinter>(spec);
}

}  // namespace vek
