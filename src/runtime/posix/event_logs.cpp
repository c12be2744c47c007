// Syslog and a log file as the log of failures.
#include "runtime/posix/event_logs.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "runtime/base/office_files.h"

namespace vek {
namespace {

// Where the entry comes from: the desk's directory and terminal. Control
// characters of the text become blanks, so that an entry stays one line.
std::string entryOf(const std::string& text) {
  char dir[PATH_MAX];
  std::string where = ::getcwd(dir, sizeof dir) ? dir : "(directory unknown)";
  const char* tty = ::ttyname(STDIN_FILENO);
  std::string line = "dir=" + where + " tty=" + (tty ? tty : "none") + ": " + text;
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return line;
}

class SyslogLog : public EventLog {
 public:
  explicit SyslogLog(std::string ident) : ident_(std::move(ident)) {
    ::openlog(ident_.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
  }
  ~SyslogLog() override { ::closelog(); }
  void failure(const std::string& text) override { ::syslog(LOG_ERR, "%s", entryOf(text).c_str()); }

 private:
  std::string ident_;  // openlog keeps the pointer
};

class FileLog : public EventLog {
 public:
  FileLog(std::string path, std::string ident) : path_(std::move(path)), ident_(std::move(ident)) {}
  // A log that cannot be written must not stop a desk: the failure itself is
  // on its screen.
  void failure(const std::string& text) override {
    time_t now = ::time(nullptr);
    struct tm local;
    char stamp[32] = "";
    if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line = std::string(stamp) + " " + ident_ + "[" + std::to_string(::getpid()) + "] " + entryOf(text) + "\n";
    int fd = openOfficeFile(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    ssize_t written = ::write(fd, line.data(), line.size());  // one write: lines of several desks never mix
    (void)written;
    ::close(fd);
  }

 private:
  std::string path_, ident_;
};

}  // namespace

std::unique_ptr<EventLog> makeSyslogLog(const std::string& ident) { return std::make_unique<SyslogLog>(ident); }

std::unique_ptr<EventLog> makeFileLog(const std::string& path, const std::string& ident) {
  return std::make_unique<FileLog>(path, ident);
}

}  // namespace vek
