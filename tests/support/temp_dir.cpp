/*
 * Creates uniquely named directories, throwing when that fails, and deletes trees, ignoring
 * errors.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vek {

std::string makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vek_test_XXXXXX").string();
  // mkdtemp() overwrites the six X's in the string's own buffer, so pattern then holds the real
  // path.
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a temporary directory from " + pattern + ": " +
                             std::strerror(errno));
  return pattern;
}

void removeTree(const std::string& dir) {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

}  // namespace vek
