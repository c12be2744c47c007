// Flat files: plain files of fixed-size records without a header, where
// record n is the n-th group of record-size bytes. COMM.SET is one (12-byte
// records), and so is a letter file of the mail merge (1-byte records), which
// is why whole ranges can be read at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/env/file_access.h"

namespace vek {

class FlatFile {
 public:
  FlatFile() = default;
  ~FlatFile();
  FlatFile(const FlatFile&) = delete;
  FlatFile& operator=(const FlatFile&) = delete;

  // Opens `path` for reading through the installed environment's files.
  // Returns error(): 0, kErrNotFound, kErrAccessDenied (anything but a regular
  // file, an unreadable file) or kErrIo.
  int open(const std::string& path, int recordSize);
  void close();
  bool isOpen() const { return file_ != nullptr; }

  int error() const { return error_; }
  const std::string& errorText() const { return errorText_; }

  // Whole records in the file; a short tail does not count.
  int64_t records() const { return records_; }
  int recordSize() const { return recordSize_; }

  // Reads record n (from 1) into `buffer` (recordSize bytes).
  bool get(int64_t n, void* buffer);
  // Reads `count` records from record `first` on into `out` (fewer at the end).
  bool read(int64_t first, int64_t count, std::string* out);
  bool readAll(std::string* out) { return read(1, records_, out); }

 private:
  bool fail(int code, const std::string& text);
  std::unique_ptr<ReadableFile> file_;
  std::string path_;
  int recordSize_ = 0;
  int64_t records_ = 0;
  int error_ = 0;
  std::string errorText_;
};

}  // namespace vek
