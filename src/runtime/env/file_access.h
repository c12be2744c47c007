// Reading the plain files the program is handed (flat files such as COMM.SET
// or a letter, and the settings file): a file service of the environment, so
// that tests can put anything in a file's place. Only a regular file is read;
// a pipe, a device or a socket in its place is refused at once, never waited
// on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/base/status.h"

namespace vek {


// A file open for reading, its size fixed when it was opened.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual int64_t size() const = 0;
  // Reads exactly `count` bytes from `offset` into `out`.
  virtual Status readAt(int64_t offset, size_t count, char* out) = 0;
};

class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // Opens the regular file `path` for reading. Fails with kErrNotFound, or
  // kErrAccessDenied for anything but a regular file or one that may not be
  // read, or kErrIo.
  virtual std::unique_ptr<ReadableFile> openForReading(const std::string& path,
                                                       Status* status) = 0;
};

// Reads the whole of `path`, refusing a file of more than `limit` bytes.
Status readWholeFile(FileAccess& files, const std::string& path, int64_t limit,
                         std::string* out);

}  // namespace vek
