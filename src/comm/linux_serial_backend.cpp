#include "comm/linux_serial_backend.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "comm/custom_speed.h"
#include "runtime/posix/monotonic_tick_clock.h"

namespace vek {

namespace {

// Bytes kept waiting per device before the rest is left with the system:
// more than a tick's worth at 115,200 bits per second.
constexpr size_t kPendingLimit = 4096;

ReceivePacer::Nanos monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct StandardSpeed {
  unsigned bitsPerSecond;
  speed_t code;
};
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {150, B150},
    {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200},
};

bool standardSpeed(unsigned bitsPerSecond, speed_t* code) {
  for (const StandardSpeed& s : kStandardSpeeds) {
    if (s.bitsPerSecond == bitsPerSecond) {
      *code = s.code;
      return true;
    }
  }
  return false;
}

// Line control bits 0-5 as termios flags.
tcflag_t formatFlags(uint8_t format) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tcflag_t flags = kSizes[format & 0x03];
  if (format & 0x04) flags |= CSTOPB;
  if (format & 0x08) {
    flags |= PARENB;
    if (!(format & 0x10)) flags |= PARODD;
    if (format & 0x20) flags |= CMSPAR;
  }
  return flags;
}

// With VMIN and VTIME 0 a read that finds nothing returns 0, as the read of a
// line that hung up does; the reader in deliverDueNow may have taken the bytes
// whose arrival woke the receiving thread. Only poll tells the two apart.
bool lineHungUp(int fd) {
  struct pollfd p = {fd, 0, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

}  // namespace

LinuxSerialBackend::LinuxSerialBackend(Env& env)
    : LinuxSerialBackend({env.setting("VEK_COM1", "/dev/ttyS0"), env.setting("VEK_COM2", "/dev/ttyS1"),
                          env.setting("VEK_COM3", "/dev/ttyS2"), env.setting("VEK_COM4", "/dev/ttyS3")}) {}

LinuxSerialBackend::LinuxSerialBackend(
    const std::array<std::string, kSerialDevices>& paths) {
  for (int i = 0; i < kSerialDevices; ++i) devices_[i].path = paths[i];
}

LinuxSerialBackend::~LinuxSerialBackend() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  if (receiver_.joinable()) {
    wakeReceiver();
    receiver_.join();
  }
  for (Device& d : devices_)
    if (d.fd >= 0) ::close(d.fd);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::string LinuxSerialBackend::portName(int device) {
  return "COM" + std::to_string(device + 1);
}

void LinuxSerialBackend::attach(ReceiveSink* sink) {
  std::lock_guard<std::mutex> lock(sinkMu_);
  sink_ = sink;
}

// ---- Opening and closing ----

Status LinuxSerialBackend::openLocked(int device) {
  Device& d = devices_[device];
  if (d.fd >= 0) return {};
  int fd = ::open(d.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {kErrNotFound, portName(device) + ": cannot open " + d.path + ": " + std::strerror(errno)};
  struct termios t;
  if (tcgetattr(fd, &t) != 0) {
    ::close(fd);
    return {kErrAccessDenied, portName(device) + ": " + d.path + " is not a serial device"};
  }
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;  // a missing carrier must not block the device
  t.c_cflag &= ~CRTSCTS;        // the driver does its own handshake
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  d.fd = fd;
  d.hungUp = false;
  ++d.generation;
  applyLineLocked(d);
  return {};
}

Status LinuxSerialBackend::open(int device) {
  std::lock_guard<std::mutex> lock(mu_);
  Device& d = devices_[device];
  if (Status s = openLocked(device); !s.ok()) return s;
  // A device that was open only for sending has kept what came in meanwhile.
  tcflush(d.fd, TCIFLUSH);
  d.receiving = true;
  d.pacer.clear();
  startReceiverLocked();
  wakeReceiver();
  return {};
}

void LinuxSerialBackend::close(int device) {
  std::lock_guard<std::mutex> lock(mu_);
  Device& d = devices_[device];
  if (d.fd < 0) return;
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(d.fd, TIOCMBIC, &lines);  // a pseudo-terminal refuses; closing does it too
  ::close(d.fd);
  d.fd = -1;
  d.receiving = false;
  d.transmitterBusy = false;
  d.pacer.clear();
  ++d.generation;
  wakeReceiver();
}

bool LinuxSerialBackend::isOpen(int device) const {
  std::lock_guard<std::mutex> lock(mu_);
  return devices_[device].fd >= 0;
}

std::string LinuxSerialBackend::path(int device) const {
  std::lock_guard<std::mutex> lock(mu_);
  return devices_[device].path;
}

// ---- Line settings ----

unsigned LinuxSerialBackend::speedOf(const Device& d) const {
  if (d.speedOverride) return d.speedOverride;
  if (d.line.divisor == 0) return 0;
  return (115200 + d.line.divisor / 2) / d.line.divisor;
}

void LinuxSerialBackend::applyLineLocked(Device& d) {
  unsigned speed = speedOf(d);
  d.pacer.setSpeed(speed);
  if (d.fd < 0) return;
  struct termios t;
  if (tcgetattr(d.fd, &t) != 0) return;
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= formatFlags(d.line.format);
  speed_t code;
  bool standard = standardSpeed(speed, &code);
  if (standard) cfsetspeed(&t, code);
  tcsetattr(d.fd, TCSANOW, &t);
  if (!standard && speed != 0) setCustomSpeed(d.fd, speed);
}

void LinuxSerialBackend::setLine(int device, const LineSettings& settings) {
  std::lock_guard<std::mutex> lock(mu_);
  devices_[device].line = settings;
  applyLineLocked(devices_[device]);
}

void LinuxSerialBackend::overrideSpeed(int device, unsigned bitsPerSecond) {
  std::lock_guard<std::mutex> lock(mu_);
  devices_[device].speedOverride = bitsPerSecond;
  applyLineLocked(devices_[device]);
}

// ---- Modem lines, break and status ----

void LinuxSerialBackend::setModemControl(int device, bool dtr, bool rts) {
  std::lock_guard<std::mutex> lock(mu_);
  int fd = devices_[device].fd;
  if (fd < 0) return;
  int dtrLine = TIOCM_DTR, rtsLine = TIOCM_RTS;
  ioctl(fd, dtr ? TIOCMBIS : TIOCMBIC, &dtrLine);
  ioctl(fd, rts ? TIOCMBIS : TIOCMBIC, &rtsLine);
}

void LinuxSerialBackend::setBreak(int device, bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  int fd = devices_[device].fd;
  if (fd >= 0) ioctl(fd, on ? TIOCSBRK : TIOCCBRK);
}

// Sends are synchronous, so the transmitter is idle unless a byte is on its
// way or the line refused the last one; this costs no system call, which
// matters because the receive handler reads line status for every byte.
uint8_t LinuxSerialBackend::lineStatus(int device) {
  std::lock_guard<std::mutex> lock(mu_);
  return devices_[device].transmitterBusy ? 0 : kLsrTransmitterIdle;
}

uint8_t LinuxSerialBackend::modemStatus(int device) {
  std::lock_guard<std::mutex> lock(mu_);
  int fd = devices_[device].fd;
  int lines = 0;
  if (fd < 0 || ioctl(fd, TIOCMGET, &lines) != 0) return kMsrCts | kMsrDsr;
  return static_cast<uint8_t>(((lines & TIOCM_CTS) ? kMsrCts : 0) | ((lines & TIOCM_DSR) ? kMsrDsr : 0) |
                              ((lines & TIOCM_RNG) ? kMsrRing : 0) | ((lines & TIOCM_CAR) ? kMsrCarrier : 0));
}

// ---- Sending ----

// Sending needs no arming: a device not yet open is opened for it and stays
// open until it is closed.
Status LinuxSerialBackend::sendByte(int device, uint8_t byte) {
  int fd;
  ReceivePacer::Nanos charTime;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (Status s = openLocked(device); !s.ok()) return s;
    if (devices_[device].hungUp) return {kErrIo, portName(device) + ": the line hung up"};
    fd = devices_[device].fd;
    charTime = devices_[device].pacer.charTime();
    devices_[device].transmitterBusy = true;
  }
  // Only this thread closes devices, so fd stays valid without the lock.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(kSendLimitMs);
  auto timedOut = [&] { return std::chrono::steady_clock::now() >= deadline; };
  auto fail = [&](const std::string& why) {
    return Status{kErrIo, portName(device) + ": " + why};
  };
  for (;;) {
    ssize_t n = ::write(fd, &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return fail(std::string("cannot send: ") + std::strerror(errno));
    if (timedOut()) return fail("the line took no byte for 2 seconds");
    struct pollfd p = {fd, POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
  // tcdrain has no time limit; wait for the queue to empty first, so that
  // tcdrain only waits for the last character to leave the shifter.
  auto nap = std::chrono::nanoseconds(std::max<ReceivePacer::Nanos>(charTime / 4, 50'000));
  int queued = 0;
  while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
    if (timedOut()) return fail("the line took no byte for 2 seconds");
    std::this_thread::sleep_for(nap);
  }
  tcdrain(fd);
  std::lock_guard<std::mutex> lock(mu_);
  devices_[device].transmitterBusy = false;
  return {};
}

// ---- Receiving ----

void LinuxSerialBackend::startReceiverLocked() {
  if (receiver_.joinable()) return;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  receiver_ = std::thread([this] { receiverLoop(); });
}

void LinuxSerialBackend::wakeReceiver() {
  if (wakeFd_ < 0) return;
  uint64_t one = 1;
  ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

// While bytes flow, each pass reads and delivers and then sleeps to the start
// of the next tick, so that a fast line costs one pass a tick whatever the
// bursts the system hands over. A quiet line is polled without a time limit,
// and the first byte after a silence goes at once.
void LinuxSerialBackend::receiverLoop() {
  std::vector<struct pollfd> fds;
  std::vector<int> polled;  // the device of each fds entry after the first
  ReceivePacer::Nanos batchEnd = 0;  // until then, what comes waits for the tick
  for (;;) {
    ReceivePacer::Nanos now = monotonicNs();
    bool batching = now < batchEnd;
    ReceivePacer::Nanos wakeAt = batching ? batchEnd : -1;
    fds.assign(1, {wakeFd_, POLLIN, 0});
    polled.clear();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
      for (int i = 0; i < kSerialDevices && !batching; ++i) {
        Device& d = devices_[i];
        if (!d.receiving || d.fd < 0) continue;
        if (!d.hungUp && d.pacer.size() < kPendingLimit) {
          fds.push_back({d.fd, POLLIN, 0});
          polled.push_back(i);
        }
        ReceivePacer::Nanos next = d.pacer.nextRelease();
        if (next < 0) continue;
        next = next <= now ? now : nextTickStartNs(next - 1);
        wakeAt = wakeAt < 0 ? next : std::min(wakeAt, next);
      }
    }
    struct timespec timeout;
    struct timespec* timeoutPtr = nullptr;
    if (wakeAt >= 0) {
      ReceivePacer::Nanos wait = std::max(wakeAt - now, ReceivePacer::Nanos{0});
      timeout.tv_sec = wait / 1'000'000'000;
      timeout.tv_nsec = wait % 1'000'000'000;
      timeoutPtr = &timeout;
    }
    int ready = ::ppoll(fds.data(), fds.size(), timeoutPtr, nullptr);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
      (void)ignored;
    }
    if (batching) continue;  // the tick has come, or a device changed
    now = monotonicNs();
    bool active = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (size_t k = 0; k < polled.size(); ++k) {
        if (!fds[k + 1].revents) continue;
        Device& d = devices_[polled[k]];
        // The device may have been closed, or even opened again, meanwhile.
        if (d.fd != fds[k + 1].fd || !d.receiving) continue;
        active |= readAvailable(d, now);
      }
    }
    active |= deliverDue(now);
    if (active) batchEnd = nextTickStartNs(now);
  }
}

void LinuxSerialBackend::deliverDueNow() {
  ReceivePacer::Nanos now = monotonicNs();
  // Bytes read here are the receiving thread's to hand over when they come
  // due; it may be asleep on a device that has nothing more to read.
  if (readReady(now)) wakeReceiver();
  deliverDue(now);
}

// Reads what every receiving device holds, without waiting. Holds no lock.
bool LinuxSerialBackend::readReady(ReceivePacer::Nanos now) {
  std::lock_guard<std::mutex> lock(mu_);
  bool read = false;
  for (int i = 0; i < kSerialDevices; ++i) {
    Device& d = devices_[i];
    if (!d.receiving || d.fd < 0 || d.hungUp || d.pacer.size() >= kPendingLimit) continue;
    struct pollfd p = {d.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && p.revents) read |= readAvailable(d, now);
  }
  return read;
}

// Holds mu_. True when bytes came.
bool LinuxSerialBackend::readAvailable(Device& d,
                                       ReceivePacer::Nanos now) {
  uint8_t buffer[kPendingLimit];
  size_t space = kPendingLimit - std::min(kPendingLimit, d.pacer.size());
  if (space == 0) return false;
  ssize_t n = ::read(d.fd, buffer, space);
  if (n > 0) {
    d.pacer.arrived(buffer, static_cast<size_t>(n), now);
    return true;
  }
  // A pseudo-terminal whose other side has gone reads as hung up for ever.
  if (n < 0 ? errno != EAGAIN && errno != EINTR : lineHungUp(d.fd))
    d.hungUp = true;  // told by the next send
  return false;
}

// Hands each device's due bytes to the sink, as many as its ring has room
// for; the sink is called without mu_, which its own lock must not wait on.
// True when any byte went.
bool LinuxSerialBackend::deliverDue(ReceivePacer::Nanos now) {
  bool delivered = false;
  for (int i = 0; i < kSerialDevices; ++i) {
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Device& d = devices_[i];
      if (!d.receiving || d.pacer.due(now) == 0) continue;
      generation = d.generation;
    }
    std::lock_guard<std::mutex> sinkLock(sinkMu_);
    if (!sink_) return delivered;
    size_t room = sink_->room(i);
    std::vector<uint8_t> bytes;
    {
      std::lock_guard<std::mutex> lock(mu_);
      Device& d = devices_[i];
      if (d.generation != generation || !d.receiving) continue;
      size_t count = d.pacer.release(now, room);
      bytes.reserve(count);
      for (size_t k = 0; k < count; ++k) bytes.push_back(d.pacer.take());
    }
    if (bytes.empty()) continue;
    sink_->bytesArrived(i, bytes.data(), bytes.size());
    delivered = true;
  }
  return delivered;
}

}  // namespace vek
