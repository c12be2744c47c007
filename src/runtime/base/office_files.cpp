// File modes of the office's files (office_files.h).
#include "runtime/base/office_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vek {

std::string directoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

OfficeMode officeModeOf(const std::string& directory) {
  struct stat st;
  if (::stat(directory.empty() ? "." : directory.c_str(), &st) == 0 && (st.st_mode & S_IWGRP))
    return OfficeMode{0660, true, st.st_gid};
  return OfficeMode{0600, false, 0};
}

OfficeMode officeDirectoryModeOf(const std::string& parent) {
  OfficeMode m = officeModeOf(parent);
  m.mode = m.shared ? 02770 : 0700;
  return m;
}

namespace {

// The group first, since a change of group may clear the set-group-id bit.
int applyMode(int fd, const OfficeMode& m) {
  if (m.shared && ::fchown(fd, static_cast<uid_t>(-1), m.group) != 0) return errno;
  return ::fchmod(fd, m.mode) == 0 ? 0 : errno;
}

}  // namespace

int openOfficeFile(const char* path, int flags) {
  if (!(flags & O_CREAT)) return ::open(path, flags);
  for (int attempt = 0; attempt < 8; ++attempt) {
    // A file that is there already is opened as it is; only one this call
    // makes (O_EXCL tells which) is given the office's mode.
    if (!(flags & O_EXCL)) {
      int fd = ::open(path, flags & ~O_CREAT);
      if (fd >= 0 || errno != ENOENT) return fd;
    }
    int fd = ::open(path, flags | O_EXCL, 0600);
    if (fd >= 0) {
      if (int e = applyMode(fd, officeModeOf(directoryPart(path))); e != 0 && e != EPERM) {
        ::close(fd);
        ::unlink(path);
        errno = e;
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST || (flags & O_EXCL)) return -1;
  }
  errno = EEXIST;
  return -1;
}

int makeOfficeDirectory(const std::string& path) {
  OfficeMode m = officeDirectoryModeOf(directoryPart(path));
  if (::mkdir(path.c_str(), 0700) != 0) return errno;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int e = applyMode(fd, m);
  ::close(fd);
  return e == EPERM ? 0 : e;
}

}  // namespace vek
