// A small disk of a test's own, to fill up or make read-only: a tmpfs mounted
// on a fresh directory. Where the machine does not let a test mount, a full
// disk is played by a file-size limit of 0 (with SIGXFSZ ignored, so a write
// past it fails with EFBIG instead of ending the process, in this process and
// in the programs it starts); where neither works, the test is skipped with a
// line that says so.
#pragma once

#include <cstddef>
#include <string>

namespace vek {

class SmallDisk {
 public:
  enum class Kind { Tmpfs, FileSizeLimit, None };

  SmallDisk();
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  Kind kind() const { return kind_; }
  // Why this machine cannot play a full disk; empty when it can.
  std::string unavailable() const;
  const std::string& path() const { return path_; }

  // No write that needs new space succeeds until empty() (also on
  // destruction); with `leaveBytes`, about that much space stays free (with a
  // file-size limit: every file can grow to that size).
  void fill(size_t leaveBytes = 0);
  void empty();
  // Remounts the tmpfs read-only (false where it is not a tmpfs); writable()
  // undoes it.
  bool readOnly();
  void writable();

 private:
  Kind kind_ = Kind::None;
  std::string path_;
  bool filled_ = false;
  unsigned long long savedLimit_ = 0;
};

}  // namespace vek
