// The file printer: every report appended to a plain file, whole or not at
// all. A job is never written into the file itself: the file's bytes and then
// the job go into a new file beside it (".NAME.vek-print"), which is flushed
// to the disk and renamed over the file in one step. A full disk, a failed
// write or a kill at any moment leaves the file as it was before the job or
// with the whole job, and a reader never sees part of one. The cost is a copy
// of the file for every job (made in the kernel, sharing the blocks where the
// file system can) and room on the disk for that copy.
//
// The file is opened without waiting on whatever is in its place (a FIFO
// with no reader would hold the print thread for ever) and used only when it
// is a plain file. Printers of several desks that share a file take turns by
// a lock on it, held for at most a few seconds.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runtime/base/office_files.h"
#include "runtime/env/job_buffer.h"
#include "runtime/posix/printers.h"

namespace vek {

namespace {

// How long a job waits for another desk's job to the same file.
constexpr auto kTurnWait = std::chrono::seconds(5);
constexpr auto kTurnPoll = std::chrono::milliseconds(20);

std::string reason(int e) { return std::strerror(e); }

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes it, and says whether the close reported no error.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes a job of any size into the new file, each piece handed to the disk
// as soon as it is written, so that the flush that follows waits for the
// last piece rather than for all of them.
bool writeStartingFlush(int fd, std::string_view job) {
  constexpr size_t kPiece = 4 << 20;
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  for (size_t done = 0; done < job.size();) {
    size_t piece = std::min(kPiece, job.size() - done);
    if (!writeAll(fd, job.substr(done, piece))) return false;
    // Only a hint: what it cannot start, the flush still does.
    if (at >= 0) (void)::sync_file_range(fd, at + static_cast<off_t>(done), static_cast<off_t>(piece),
                                         SYNC_FILE_RANGE_WRITE);
    done += piece;
  }
  return true;
}

// Copies `from` to its end into `to` (both at their start), in the kernel
// where it can, else through a buffer.
bool copyAll(int from, int to) {
  bool inKernel = true;
  for (;;) {
    ssize_t n = 0;
    if (inKernel) {
      n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // Only before the first byte: the offsets then still stand at 0.
        if (::lseek(to, 0, SEEK_CUR) != 0) return false;
        inKernel = false;
        continue;
      }
    } else {
      char buffer[64 * 1024];
      n = ::read(from, buffer, sizeof buffer);
      if (n > 0 && !writeAll(to, std::string_view(buffer, static_cast<size_t>(n)))) return false;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

// What a path that is not a plain file holds, for the message.
std::string kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a plain file";
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

class FilePrinter : public JobBuffer {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}

  uint8_t status() override {
    error_.clear();
    Descriptor file;
    struct stat st {};
    std::string real;
    if (!openFile(&file, &st) || !realPathOf(&real)) return kPrinterUnreachable;
    std::string folder = folderOf(real);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
      error_ = cannotWriteBeside(folder, errno);
      return kPrinterUnreachable;
    }
    return kPrinterReady;
  }

  Status closeReport() override {
    std::string job = std::move(job_);
    job_.clear();
    error_.clear();
    return appendWhole(job) ? Status{} : failed();
  }

 private:
  // Opens the file (made empty when missing) without waiting, for the copy;
  // anything but a plain file is refused, with error_ saying what it is.
  bool openFile(Descriptor* file, struct stat* st) {
    // A file made here holds patients' names: the office's mode, whatever the umask.
    int fd = openOfficeFile(path_.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      // A FIFO without a reader, or a socket, refuses a writer at once.
      struct stat there {};
      if (e == ENXIO && ::stat(path_.c_str(), &there) == 0)
        error_ = notAFile(there.st_mode);
      else
        error_ = path_ + ": " + reason(e);
      return false;
    }
    file->reset(fd);
    if (::fstat(fd, st) != 0) {
      error_ = path_ + ": " + reason(errno);
      return false;
    }
    if (!S_ISREG(st->st_mode)) {
      error_ = notAFile(st->st_mode);
      return false;
    }
    // Writes then wait as they do on any file (O_NONBLOCK was for the open).
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      error_ = path_ + ": " + reason(errno);
      return false;
    }
    return true;
  }

  std::string notAFile(mode_t mode) const {
    std::string what = path_ + ": " + kindOf(mode) + ", not a file";
    if (S_ISCHR(mode)) return what + "; use device:" + path_ + " for a printer device";
    return what + "; a file: printer writes only into a plain file";
  }

  std::string cannotWriteBeside(const std::string& folder, int e) const {
    return path_ + ": the folder " + folder + " cannot be written (" + reason(e) +
           "), and each job is written there beside the file first";
  }

  // The file's own path (a link followed), so that the new file is made
  // beside the file and the link stays a link.
  bool realPathOf(std::string* real) {
    char* resolved = ::realpath(path_.c_str(), nullptr);
    if (!resolved) {
      error_ = path_ + ": " + reason(errno);
      return false;
    }
    *real = resolved;
    std::free(resolved);
    return true;
  }

  std::string busyMessage() const {
    return path_ + ": another program has been printing into it for more than " +
           std::to_string(kTurnWait.count()) + " seconds";
  }

  // Waits its turn behind another desk's job to the same file, until `until`.
  bool takeTurn(int fd, std::chrono::steady_clock::time_point until) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error_ = path_ + ": " + reason(errno);
        return false;
      }
      if (std::chrono::steady_clock::now() >= until) {
        error_ = busyMessage();
        return false;
      }
      std::this_thread::sleep_for(kTurnPoll);
    }
    return true;
  }

  // One wait for the whole job: a desk that prints job after job replaces
  // the file under every waiter, so a waiter counts time, not tries, and its
  // turn comes when the other desk pauses.
  bool appendWhole(std::string_view job) {
    auto until = std::chrono::steady_clock::now() + kTurnWait;
    for (;;) {
      Descriptor file;
      struct stat st {};
      if (!openFile(&file, &st) || !takeTurn(file.get(), until)) return false;
      // The job before ours may have replaced the file while we waited: the
      // lock then belongs to a file that is no longer there.
      struct stat now {};
      if (::stat(path_.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        if (std::chrono::steady_clock::now() < until) continue;
        error_ = busyMessage();
        return false;
      }
      if (::fstat(file.get(), &st) != 0) {
        error_ = path_ + ": " + reason(errno);
        return false;
      }
      return replaceWith(file.get(), st, job);
    }
  }

  // Writes the file's bytes and the job beside it and renames that over it.
  bool replaceWith(int file, const struct stat& st, std::string_view job) {
    std::string real;
    if (!realPathOf(&real)) return false;
    std::string folder = folderOf(real);
    std::string temp = folder + "/." + real.substr(real.rfind('/') + 1) + ".vek-print";
    mode_t mode = st.st_mode & 07777;
    Descriptor next(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
    if (next.get() < 0) {
      error_ = cannotWriteBeside(folder, errno);
      return false;
    }
    // The new file keeps the old one's owner where this user may say so.
    (void)!::fchown(next.get(), st.st_uid, st.st_gid);
    bool ok = ::fchmod(next.get(), mode) == 0 && copyAll(file, next.get()) && writeStartingFlush(next.get(), job) &&
              ::fsync(next.get()) == 0;
    int e = errno;
    if (!next.close() && ok) {
      ok = false;
      e = errno;
    }
    if (ok && ::rename(temp.c_str(), real.c_str()) != 0) {
      ok = false;
      e = errno;
    }
    if (!ok) {
      ::unlink(temp.c_str());
      error_ = path_ + ": " + reason(e);
      return false;
    }
    // The rename itself reaches the disk with the folder.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
  }

  std::string path_;
};

}  // namespace

std::unique_ptr<Printer> makeFilePrinter(const std::string& path) { return std::make_unique<FilePrinter>(path); }

}  // namespace vek
