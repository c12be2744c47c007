// File modes of the office's files (office_files.h).
#include "runtime/base/office_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vek {

// "data/a.dat" gives "data", "/a.dat" gives "/", and a bare "a.dat" gives ".".
std::string directoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The group-write bit of the directory decides: with it, files are 0660 and belong to the
// directory's group; without it, or when stat fails, they are 0600 and the group is not used.
OfficeMode officeModeOf(const std::string& directory) {
  struct stat st;
  if (::stat(directory.empty() ? "." : directory.c_str(), &st) == 0 && (st.st_mode & S_IWGRP))
    return OfficeMode{0660, true, st.st_gid};
  return OfficeMode{0600, false, 0};
}

OfficeMode officeDirectoryModeOf(const std::string& parent) {
  OfficeMode m = officeModeOf(parent);
  // The set-group-id bit in 02770 makes what is later created inside take the directory's group.
  m.mode = m.shared ? 02770 : 0700;
  return m;
}

namespace {

// The group first, since a change of group may clear the set-group-id bit.
int applyMode(int fd, const OfficeMode& m) {
  // An owner of -1 leaves the owner as it is.
  if (m.shared && ::fchown(fd, static_cast<uid_t>(-1), m.group) != 0) return errno;
  return ::fchmod(fd, m.mode) == 0 ? 0 : errno;
}

}  // namespace

int openOfficeFile(const char* path, int flags) {
  if (!(flags & O_CREAT)) return ::open(path, flags);
  // Another process may create the file between the plain open and the exclusive create; EEXIST
  // then sends the loop round to open that file, at most eight times. A caller's own O_EXCL gets
  // the failure at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // A file that is there already is opened as it is; only one this call
    // makes (O_EXCL tells which) is given the office's mode.
    if (!(flags & O_EXCL)) {
      int fd = ::open(path, flags & ~O_CREAT);
      if (fd >= 0 || errno != ENOENT) return fd;
    }
    // Created as 0600, so nobody else can open it before its group and mode are set.
    int fd = ::open(path, flags | O_EXCL, 0600);
    if (fd >= 0) {
      if (int e = applyMode(fd, officeModeOf(directoryPart(path))); e != 0 && e != EPERM) {
        ::close(fd);
        ::unlink(path);
        // Set again because close and unlink may have changed errno.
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
  // Done through fchmod, which the umask does not cut down as it does the mode given to mkdir.
  int e = applyMode(fd, m);
  ::close(fd);
  return e == EPERM ? 0 : e;
}

}  // namespace vek

namespace vek {
namespace {

std::string inDirectory(const std::string& directory, const std::string& name) {
  return directory.empty() || directory == "." ? name : directory + "/" + name;
}

bool readAll(const std::string& path, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n;
  out->clear();
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  ::close(fd);
  // A read error leaves n at -1, so a partly read note is not acted on.
  return n == 0;
}

// Renames what the note lists; a temporary already gone was renamed before.
void renameListed(const std::string& directory, const std::string& note) {
  size_t at = 0;
  while (at < note.size()) {
    size_t end = note.find('\n', at);
    if (end == std::string::npos) break;  // a note cut short was never in force
    std::string line = note.substr(at, end - at);
    at = end + 1;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string temp = inDirectory(directory, line.substr(0, tab));
    std::string final = inDirectory(directory, line.substr(tab + 1));
    struct stat st;
    if (::lstat(temp.c_str(), &st) != 0) continue;
    // SQLite keeps its log and shared memory under these suffixes; those of the replaced database
    // must not be left to be applied to the new one.
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((final + suffix).c_str());
    ::rename(temp.c_str(), final.c_str());
  }
}

}  // namespace

void syncDirectoryOf(const std::string& directory) {
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Returns 0 or an errno value. O_EXCL means an existing file is refused with EEXIST and left
// untouched.
int writeOfficeFile(const std::string& path, const std::string& bytes) {
  int fd = openOfficeFile(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  if (fd < 0) return errno;
  size_t done = 0;
  int e = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno; EIO ends the loop instead of letting it spin.
      e = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) ::unlink(path.c_str());
  return e;
}

// Each file is one note line, temporary, tab, final, both relative to the directory, so neither
// name may hold a tab or newline. A non-zero return comes before any listed file is renamed.
int placeTogether(const std::string& directory, const std::vector<Placement>& files) {
  std::string note;
  for (const Placement& p : files) note += p.temporary + "\t" + p.final + "\n";
  std::string notePath = inDirectory(directory, kPendingRenames);
  std::string noteTemp = notePath + ".new";
  ::unlink(noteTemp.c_str());
  if (int e = writeOfficeFile(noteTemp, note); e != 0) return e;
  // The note is in force from the moment it has its name.
  if (::rename(noteTemp.c_str(), notePath.c_str()) != 0) {
    int e = errno;
    ::unlink(noteTemp.c_str());
    return e;
  }
  // The note's name must be on disk before the first rename, so that an interruption midway leaves
  // finishPendingRenames the list to complete.
  syncDirectoryOf(directory);
  renameListed(directory, note);
  // Likewise the renames are synced before the note that could repeat them is removed.
  syncDirectoryOf(directory);
  ::unlink(notePath.c_str());
  syncDirectoryOf(directory);
  return 0;
}

// Can be run again after an interruption, since renameListed passes over temporaries that are
// gone.
void finishPendingRenames(const std::string& directory) {
  std::string notePath = inDirectory(directory, kPendingRenames);
  std::string note;
  if (!readAll(notePath, &note)) return;
  renameListed(directory, note);
  syncDirectoryOf(directory);
  ::unlink(notePath.c_str());
}

}  // namespace vek
