// The printer of a character device: written directly and asked for its
// status. The file printer is file_printer.cpp.
#include "runtime/posix/printers.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/env/job_buffer.h"

namespace vek {

namespace {

// A device that takes no data for this long has stopped (paper jam, cable).
constexpr int kDeviceStallMs = 10000;

// A parallel port's status register, as the kernel returns it, has the busy
// line already inverted (1 = not busy) but acknowledge and error still active
// low; the BIOS inverts those two as well. The time-out bit is the BIOS's own
// and a device never sets it.
uint8_t biosStatusOf(int statusRegister) { return static_cast<uint8_t>((statusRegister & 0xF8) ^ 0x48); }

// A printer device (/dev/usb/lp0, /dev/lp0). It is opened without waiting
// and used only when the opened file is a character device: a regular file
// named here is never written (file:PATH is for files), and a FIFO or a
// socket could hold the program for ever.
class DevicePrinter : public JobBuffer {
 public:
  explicit DevicePrinter(std::string path) : path_(std::move(path)) {}
  uint8_t status() override {
    error_.clear();
    int fd = openDevice();
    if (fd < 0) return errno == EBUSY ? kPrinterSelected : kPrinterUnreachable;
    int raw = 0;
    uint8_t ah = kPrinterReady;  // a device without a status register
    if (ioctl(fd, LPGETSTATUS, &raw) == 0) ah = biosStatusOf(raw);
    close(fd);
    return ah;
  }
  Status closeReport() override {
    std::string job = std::move(job_);
    job_.clear();
    int fd = openDevice();
    if (fd < 0) return failed();
    bool ok = writeWithin(fd, job);
    close(fd);
    return ok ? Status{} : failed();
  }

 private:
  // The open device, or -1 with errno set and error_ saying why.
  int openDevice() {
    int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      error_ = path_ + (e == ENOENT ? ": there is no such printer device" : ": " + std::string(std::strerror(e)));
      errno = e;
      return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
      error_ = path_ + (S_ISREG(st.st_mode) ? ": not a printer device; use file:" + path_ + " for a file"
                                             : ": not a printer device");
      close(fd);
      errno = ENODEV;
      return -1;
    }
    return fd;
  }
  // Writes the whole job while the device keeps taking data.
  bool writeWithin(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        error_ = path_ + ": " + std::strerror(errno);
        return false;
      }
      pollfd p{fd, POLLOUT, 0};
      int ready = poll(&p, 1, kDeviceStallMs);
      if (ready == 0) {
        error_ = path_ + ": the printer takes no data (paper, cable or power?)";
        return false;
      }
      if (ready < 0 && errno != EINTR) {
        error_ = path_ + ": " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }
  std::string path_;
};

}  // namespace

std::unique_ptr<Printer> makeDevicePrinter(const std::string& path) { return std::make_unique<DevicePrinter>(path); }

}  // namespace vek
