#include "modem_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vek {

namespace {

// While nobody holds the device the master side reads as hung up at once, so
// it is looked at this often.
constexpr int kClosedPollMs = 20;
constexpr int kSendLimitMs = 1000;

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

std::string errnoText() { return std::strerror(errno); }

std::string linkTarget(const std::string& path) {
  char target[4096];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

}  // namespace

ModemLine::ModemLine(const std::string& linkPath) : link_(linkPath) {
  // One modem a link: a second would take the link from the first.
  std::string lockPath = linkPath + ".lock";
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) fail("Cannot open " + lockPath + ": " + errnoText() + ".");
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    fail("Another vekdata modem answers on " + linkPath + " already.");
  }
  struct stat st;
  if (::lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    ::close(lockFd_);
    fail(linkPath + " exists and is not a link; it was not changed.");
  }

  int slave = -1;
  char name[256];
  if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    ::close(lockFd_);
    fail("Cannot open a pseudo-terminal: " + errnoText() + ".");
  }
  device_ = name;
  // Raw from the start: no echo or line editing by the terminal driver
  // before the port sets its own mode.
  struct termios t;
  if (::tcgetattr(slave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  ::close(slave);  // the port's open is then seen as DTR coming on
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  std::string temp = linkPath + ".new-" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::symlink(device_.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), linkPath.c_str()) != 0) {
    std::string why = errnoText();
    ::unlink(temp.c_str());
    ::close(master_);
    ::close(lockFd_);
    fail("Cannot make the link " + linkPath + ": " + why + ".");
  }
}

ModemLine::~ModemLine() {
  if (linkTarget(link_) == device_) ::unlink(link_.c_str());
  ::close(master_);
  ::close(lockFd_);
}

ModemLine::Event ModemLine::wait(int timeoutMs, std::string* bytes) {
  bytes->clear();
  struct pollfd p = {master_, POLLIN, 0};
  int ready = ::poll(&p, 1, open_ ? timeoutMs : std::min(timeoutMs, kClosedPollMs));
  if (ready < 0) return Event::Nothing;
  bool hungUp = ready > 0 && (p.revents & POLLHUP) != 0;
  if (!open_) {
    if (!hungUp) {
      open_ = true;
      return Event::Opened;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, kClosedPollMs)));
    return Event::Nothing;
  }
  if (ready == 0) return Event::Nothing;
  // What the port sent before it closed is read first.
  if (p.revents & POLLIN) {
    char buffer[512];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      bytes->assign(buffer, static_cast<size_t>(n));
      return Event::Bytes;
    }
    hungUp = hungUp || (n < 0 && errno == EIO);
  }
  if (!hungUp) return Event::Nothing;
  open_ = false;
  return Event::Closed;
}

void ModemLine::send(std::string_view bytes) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendLimitMs);
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    struct pollfd p = {master_, POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
}

}  // namespace vek
