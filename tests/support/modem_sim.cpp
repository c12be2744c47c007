/*
 * Plays a modem on the master side of a pseudo terminal; path_ names the slave side. A thread of
 * its own reads what arrives, keeps it in received_ and feeds it to modem_, which answers through
 * put() and learns from ring() how a dial ends. mu_ guards the settings, received_ and modem_
 * between that thread and the test's calls.
 */
#include "support/modem_sim.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace vek {

ModemSim::ModemSim()
    : modem_([this](std::string_view bytes) { put(bytes); }, [this](const std::string&) { return ring(); }) {
  char name[256];
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  path_ = name;
  struct termios t;
  tcgetattr(slave_, &t);
  // Raw mode turns off the echo, which would bring the modem's own answers back to master_ as if
  // they had been received.
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  thread_ = std::thread([this] { run(); });
}

ModemSim::~ModemSim() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  // mu_ must be free by now, since run() takes it to see stop_. The descriptors stay open until
  // the join because the thread uses master_.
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
  // Searches everything since the start, so text that came before the call counts at once.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return received_.find(text) != std::string::npos;
  });
}

int ModemSim::dials() const {
  std::lock_guard<std::mutex> lock(mu_);
  return modem_.dials();
}

int ModemSim::hangUps() const {
  std::lock_guard<std::mutex> lock(mu_);
  return modem_.hangUps();
}

bool ModemSim::online() const {
  std::lock_guard<std::mutex> lock(mu_);
  return modem_.online();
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

namespace {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void ModemSim::run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
      modem_.idle(nowMs());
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
    // Going byte by byte notices a connection made in mid-chunk before the bytes behind it are
    // taken.
    for (ssize_t i = 0; i < n; ++i) {
      modem_.take(std::string_view(buffer + i, 1), nowMs());
      if (modem_.connected() && !onlineAfterConnect_) {
        // The far end hangs up as soon as the CONNECT has gone.
        wordless_ = true;
        modem_.carrierLost();
        wordless_ = false;
      }
    }
    changed_.notify_all();
  }
}

// Holds mu_.
HayesModem::DialResult ModemSim::ring() {
  DialAnswer answer = answer_;
  if (answer == DialAnswer::Silent) return answer;
  int delay = dialDelayMs_;
  // Lets the test's calls through during the delay; the answer was copied before, so a new setting
  // counts from the next dial. The caller's lock object still counts mu_ as held, so it must be
  // locked again before returning.
  mu_.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  mu_.lock();
  return answer;
}

// Holds mu_.
void ModemSim::put(std::string_view bytes) {
  if (!silent_ && !wordless_) send(bytes);
}

}  // namespace vek
