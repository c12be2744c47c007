// Files on the system. The open never waits (O_NONBLOCK: a pipe without a
// writer, a device with no carrier) and never makes a terminal the program's
// own (O_NOCTTY); the type is judged on the descriptor that was opened, so
// nothing can be swapped in between the look and the open.
#include "runtime/posix/posix_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vek {
namespace {

class PosixFile : public ReadableFile {
 public:
  PosixFile(int fd, std::string path, int64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
  ~PosixFile() override { ::close(fd_); }

  int64_t size() const override { return size_; }

  Status readAt(int64_t offset, size_t count, char* out) override {
    size_t done = 0;
    while (done < count) {
      ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return {kErrIo, "Could not read " + path_ + ": " + std::strerror(errno) + "."};
      if (got == 0) return {kErrIo, "Could not read " + path_ + ": it is shorter than it was."};
      done += static_cast<size_t>(got);
    }
    return {};
  }

 private:
  int fd_;
  std::string path_;
  int64_t size_;
};

class PosixFileAccess : public FileAccess {
 public:
  std::unique_ptr<ReadableFile> openForReading(const std::string& path, Status* status) override {
    *status = {};
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      if (e == ENOENT || e == ENOTDIR)
        *status = {kErrNotFound, "The file " + path + " was not found."};
      else if (e == ENXIO)  // a socket, or a device that is not there
        *status = {kErrAccessDenied, "Cannot open " + path + ": it is not a file."};
      else
        *status = {kErrAccessDenied, "Cannot open " + path + ": " + std::strerror(e) + "."};
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int e = errno;
      ::close(fd);
      *status = {kErrIo, "Cannot open " + path + ": " + std::strerror(e) + "."};
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      *status = {kErrAccessDenied, "Cannot open " + path + ": it is not a file."};
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd, path, static_cast<int64_t>(st.st_size));
  }
};

}  // namespace

std::unique_ptr<FileAccess> makePosixFileAccess() { return std::make_unique<PosixFileAccess>(); }

}  // namespace vek
