#include "support/modem_sim.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace vek {

ModemSim::ModemSim() {
  char name[256];
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  path_ = name;
  struct termios t;
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  thread_ = std::thread([this] { run(); });
}

ModemSim::~ModemSim() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  thread_.join();
  ::close(master_);
  ::close(slave_);
}

void ModemSim::setDialAnswer(DialAnswer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  answer_ = answer;
}

void ModemSim::setSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mu_);
  silent_ = silent;
}

void ModemSim::setOnlineAfterConnect(bool online) {
  std::lock_guard<std::mutex> lock(mu_);
  onlineAfterConnect_ = online;
}

void ModemSim::setDialDelayMs(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  dialDelayMs_ = ms;
}

std::string ModemSim::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

bool ModemSim::waitForReceived(std::string_view text, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return received_.find(text) != std::string::npos;
  });
}

int ModemSim::dials() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dials_;
}

int ModemSim::hangUps() const {
  std::lock_guard<std::mutex> lock(mu_);
  return hangUps_;
}

bool ModemSim::online() const {
  std::lock_guard<std::mutex> lock(mu_);
  return online_;
}

void ModemSim::send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      struct pollfd p = {master_, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }
}

void ModemSim::run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
    }
    struct pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buffer[256];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      // Nobody has the line open: wait for the next user.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    std::unique_lock<std::mutex> lock(mu_);
    received_.append(buffer, static_cast<size_t>(n));
    for (ssize_t i = 0; i < n; ++i) take(buffer[i]);
    changed_.notify_all();
  }
}

// Holds mu_.
void ModemSim::take(char c) {
  if (online_) {
    plusses_ = (c == '+') ? plusses_ + 1 : 0;
    if (plusses_ == 3) {
      online_ = false;
      plusses_ = 0;
      reply("OK", "0");
    }
    return;
  }
  if (echo_ && !silent_) send(std::string_view(&c, 1));
  if (c == '\r') {
    std::string line = std::move(line_);
    line_.clear();
    command(line);
  } else if (c != '\n') {
    line_.push_back(c);
  }
}

// Holds mu_. Whatever comes before "AT" on a line is noise.
void ModemSim::command(const std::string& line) {
  std::string upper;
  for (char c : line) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  size_t at = upper.find("AT");
  if (at == std::string::npos) return;
  std::string rest = upper.substr(at + 2);
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    auto digit = [&] { return i + 1 < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i + 1])) ? rest[++i] - '0' : 0; };
    switch (c) {
      case ' ':
        break;
      case 'E':
        echo_ = digit() != 0;
        break;
      case 'V':
        verbose_ = digit() != 0;
        break;
      case 'H':
        digit();
        online_ = false;
        ++hangUps_;
        break;
      case 'D': {
        ++dials_;
        DialAnswer answer = answer_;
        int delay = dialDelayMs_;
        if (answer == DialAnswer::Silent) return;
        mu_.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        mu_.lock();
        if (answer == DialAnswer::Connect) {
          online_ = onlineAfterConnect_;
          reply("CONNECT 2400", "10");
        } else if (answer == DialAnswer::Busy) {
          reply("BUSY", "7");
        } else {
          reply("NO CARRIER", "3");
        }
        return;  // the rest of a dial line is the number
      }
      default:
        digit();
        break;
    }
  }
  reply("OK", "0");
}

// Holds mu_.
void ModemSim::reply(const std::string& verbose, const std::string& numeric) {
  if (silent_) return;
  if (verbose_)
    send("\r\n" + verbose + "\r\n");
  else
    send(numeric + "\r");
}

}  // namespace vek
