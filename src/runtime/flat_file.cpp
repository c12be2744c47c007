/*
 * Reads records of one fixed size, numbered from 1, out of a plain file. open() takes the record
 * count from the file's size at that moment, and get() fetches a single record through read(),
 * which asks for bytes by offset and keeps no position between calls. Failures pass through
 * fail(), which stores the code and text for the caller.
 */
#include "runtime/flat_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/keyed_file.h"

namespace vek {

FlatFile::~FlatFile() { close(); }

bool FlatFile::fail(int code, const std::string& text) {
  error_ = code;
  errorText_ = text;
  return false;
}

void FlatFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  records_ = 0;
}

int FlatFile::open(const std::string& path, int recordSize) {
  close();
  path_ = path;
  error_ = 0;
  errorText_.clear();
  if (recordSize <= 0) {
    fail(kErrIo, "A record size of " + std::to_string(recordSize) + " is not possible.");
    return error_;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    fail(e == ENOENT || e == ENOTDIR ? kErrNotFound : kErrAccessDenied,
         (e == ENOENT || e == ENOTDIR ? "The file " + path + " was not found."
                                      : "Cannot open " + path + ": " + std::strerror(e) + "."));
    return error_;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // The descriptor is not yet in fd_, so close() would not release it and it is closed here.
    fail(kErrAccessDenied, "Cannot open " + path + ": it is not a file.");
    return error_;
  }
  fd_ = fd;
  recordSize_ = recordSize;
  // An incomplete last record is not counted: 1,050 bytes at 100 a record give 10.
  records_ = st.st_size / recordSize;
  return error_;
}

bool FlatFile::get(int64_t n, void* buffer) {
  if (fd_ < 0) return fail(kErrNotOpen, "The flat file is not open.");
  if (n < 1 || n > records_)
    return fail(kErrNoRecord, path_ + " has no record number " + std::to_string(n) + ".");
  std::string bytes;
  if (!read(n, 1, &bytes)) return false;
  // The caller's buffer must hold at least recordSize_ bytes.
  std::memcpy(buffer, bytes.data(), recordSize_);
  return true;
}

bool FlatFile::read(int64_t first, int64_t count, std::string* out) {
  out->clear();
  if (fd_ < 0) return fail(kErrNotOpen, "The flat file is not open.");
  if (first < 1) return fail(kErrNoRecord, path_ + " has no record number " + std::to_string(first) + ".");
  if (first > records_ || count <= 0) {
    error_ = 0;
    errorText_.clear();
    // Starting just past the end is an empty success, so a sequential reader can stop there: of 10
    // records, 11 returns true and 12 fails.
    return first <= records_ + 1 ? true : fail(kErrNoRecord, path_ + " has no record number " + std::to_string(first) + ".");
  }
  // Cut to what is left: 5 records asked from number 8 of 10 become 3.
  int64_t n = std::min(count, records_ - first + 1);
  out->resize(static_cast<size_t>(n * recordSize_));
  off_t offset = static_cast<off_t>((first - 1) * recordSize_);
  size_t done = 0;
  while (done < out->size()) {
    ssize_t got = ::pread(fd_, out->data() + done, out->size() - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the file has shrunk since open(); partial data is discarded.
    if (got <= 0) {
      out->clear();
      return fail(kErrIo, "Could not read " + path_ + (got < 0 ? ": " + std::string(std::strerror(errno)) : ": it is shorter than it was") + ".");
    }
    done += static_cast<size_t>(got);
  }
  error_ = 0;
  errorText_.clear();
  return true;
}

}  // namespace vek
