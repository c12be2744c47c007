/*
 * Estimates the memory this process may still take as the smallest of the system's available
 * memory, the room left in its control group and its address space limit. Within the file -1
 * stands for a figure that is unknown or unlimited.
 */
#include "runtime/posix/free_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace vek {
namespace {

int64_t readNumberFile(const char* path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word == "max") return -1;
  try { return std::stoll(word); } catch (...) { return -1; }
}

}  // namespace

int64_t systemFreeMemory() {
  int64_t best = -1;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      std::istringstream in(line.substr(13));
      int64_t kb = 0;
      in >> kb;
      best = kb * 1024;
    }
  }
  int64_t max = readNumberFile("/sys/fs/cgroup/memory.max");
  int64_t current = readNumberFile("/sys/fs/cgroup/memory.current");
  if (max > 0 && current >= 0) {
    int64_t left = std::max<int64_t>(0, max - current);
    // A best of -1 is replaced, not compared, or min would keep it.
    best = best < 0 ? left : std::min(best, left);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    int64_t left = static_cast<int64_t>(limit.rlim_cur);
    best = best < 0 ? left : std::min(best, left);
  }
  // When no source gave a figure, the result is 0.
  return std::max<int64_t>(0, best);
}

}  // namespace vek
