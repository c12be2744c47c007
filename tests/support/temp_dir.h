// Temporary directories for tests: made fresh under the system's temporary
// directory and removed with everything in them.
#pragma once

#include <string>

namespace vek {

// A fresh directory; throws std::runtime_error when none can be made.
std::string makeTempDir();
void removeTree(const std::string& dir);

// A temporary directory that lasts as long as the object.
class TempDir {
 public:
  TempDir() : path_(makeTempDir()) {}
  ~TempDir() { removeTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vek
