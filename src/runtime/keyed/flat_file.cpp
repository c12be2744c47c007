/*
 * Turns record numbers counted from 1 into byte offsets in a file opened through the environment.
 * A successful open() must come first, since it sets the record size and count that the range
 * checks use. get() goes through read(), and both leave their outcome in the stored error.
 */
#include "runtime/keyed/flat_file.h"

#include <algorithm>
#include <cstring>

#include "runtime/keyed/keyed_file.h"
#include "runtime/env/env.h"

namespace vek {

FlatFile::~FlatFile() { close(); }

bool FlatFile::fail(int code, const std::string& text) {
  error_ = code;
  errorText_ = text;
  return false;
}

void FlatFile::close() {
  file_.reset();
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
  Status status;
  file_ = currentEnv().files().openForReading(path, &status);
  if (!file_) {
    fail(status.code, status.text);
    return error_;
  }
  recordSize_ = recordSize;
  // Whole division drops a short tail: 30 bytes of 12-byte records count as 2.
  records_ = file_->size() / recordSize;
  return error_;
}

bool FlatFile::get(int64_t n, void* buffer) {
  if (!file_) return fail(kErrNotOpen, "The flat file is not open.");
  if (n < 1 || n > records_)
    return fail(kErrNoRecord, path_ + " has no record number " + std::to_string(n) + ".");
  // Reading into a temporary leaves the caller's buffer untouched on failure.
  std::string bytes;
  if (!read(n, 1, &bytes)) return false;
  std::memcpy(buffer, bytes.data(), recordSize_);
  return true;
}

bool FlatFile::read(int64_t first, int64_t count, std::string* out) {
  out->clear();
  if (!file_) return fail(kErrNotOpen, "The flat file is not open.");
  if (first < 1) return fail(kErrNoRecord, path_ + " has no record number " + std::to_string(first) + ".");
  if (first > records_ || count <= 0) {
    error_ = 0;
    errorText_.clear();
    // The place just past the last record gives an empty success, so readAll() works on an empty
    // file (first 1, records_ 0).
    return first <= records_ + 1 ? true : fail(kErrNoRecord, path_ + " has no record number " + std::to_string(first) + ".");
  }
  // With 10 records, first 8 and count 5 give 3.
  int64_t n = std::min(count, records_ - first + 1);
  out->resize(static_cast<size_t>(n * recordSize_));
  Status status = file_->readAt((first - 1) * recordSize_, out->size(), out->data());
  if (!status.ok()) {
    out->clear();
    return fail(status.code, status.text);
  }
  error_ = 0;
  errorText_.clear();
  return true;
}

}  // namespace vek
