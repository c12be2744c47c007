/*
 * Gives a test a directory that can run out of space. The constructor settles how: a tmpfs if the
 * mount succeeds, else the process's file-size limit if it can be read, and the other methods act
 * on that choice. filled_ pairs each fill() with one empty(), and the destructor undoes the
 * filling and the read-only state before it unmounts and removes the directory.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace vek {

namespace {

constexpr const char* kFiller = "/.filler";
constexpr const char* kOptions = "size=2m,mode=0755";

}  // namespace

SmallDisk::SmallDisk() : path_(makeTempDir()) {
  if (path_.empty()) return;
  // VEK_TEST_NO_MOUNT=1 tries the file-size limit as a machine without mounts would.
  const char* noMount = std::getenv("VEK_TEST_NO_MOUNT");
  bool mayMount = !noMount || std::string(noMount) != "1";
  if (mayMount && ::mount("vek_small_disk", path_.c_str(), "tmpfs", 0, kOptions) == 0) {
    kind_ = Kind::Tmpfs;
    return;
  }
  // The limit is only probed here; fill() is what lowers it.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) kind_ = Kind::FileSizeLimit;
}

SmallDisk::~SmallDisk() {
  empty();
  writable();
  // MNT_DETACH unhooks the mount even while files on it are open, so removeTree() then meets the
  // bare mount point.
  if (kind_ == Kind::Tmpfs) ::umount2(path_.c_str(), MNT_DETACH);
  removeTree(path_);
}

std::string SmallDisk::unavailable() const {
  return kind_ == Kind::None ? "skipped: this machine lets a test neither mount a tmpfs nor limit file sizes" : "";
}

void SmallDisk::fill(size_t leaveBytes) {
  if (filled_) return;
  filled_ = true;
  if (kind_ == Kind::Tmpfs) {
    int fd = ::open((path_ + kFiller).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    static const std::string block(4096, 'F');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    // Single bytes use up what is left once a whole block is refused.
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0 && leaveBytes > 0) {
      // Cutting the filler's end gives space back: with leaveBytes 8192, a filler of 2097152 bytes
      // shrinks to 2088960. One no larger than leaveBytes is cut to 0.
      off_t size = ::lseek(fd, 0, SEEK_END);
      (void)!::ftruncate(fd, size > static_cast<off_t>(leaveBytes) ? size - static_cast<off_t>(leaveBytes) : 0);
    }
    if (fd >= 0) ::close(fd);
  } else if (kind_ == Kind::FileSizeLimit) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    savedLimit_ = limit.rlim_cur;
    // Only the soft limit drops, so empty() can raise it again without privileges. It holds for
    // files the process writes anywhere, not just under path_.
    limit.rlim_cur = leaveBytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
}

void SmallDisk::empty() {
  if (!filled_) return;
  filled_ = false;
  if (kind_ == Kind::Tmpfs) {
    ::unlink((path_ + kFiller).c_str());
  } else if (kind_ == Kind::FileSizeLimit) {
    // Read afresh so that the hard limit is passed back unchanged; SIGXFSZ stays ignored.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedLimit_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
}

bool SmallDisk::readOnly() {
  return kind_ == Kind::Tmpfs &&
         ::mount("vek_small_disk", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, kOptions) == 0;
}

// A remount's flags replace the old ones, so leaving out MS_RDONLY is what lifts the read-only
// state.
void SmallDisk::writable() {
  if (kind_ == Kind::Tmpfs) ::mount("vek_small_disk", path_.c_str(), "tmpfs", MS_REMOUNT, kOptions);
}

}  // namespace vek
