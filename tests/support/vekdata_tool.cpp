/*
 * Finds vekdata from the running test's own executable, whatever the working directory, and runs
 * it as a child process.
 */
#include "support/vekdata_tool.h"

#include <filesystem>

namespace vek {

std::string vekdataProgram() {
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // The parent directory comes first, so its vekdata wins when both places have one.
  for (auto candidate : {exe / ".." / "vekdata", exe / "vekdata"})
    if (std::filesystem::exists(candidate)) return candidate.string();
  return "";
}

ChildRun runVekdata(const std::string& dir, const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  std::vector<std::string> argv = {vekdataProgram(), "-C", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, limit);
}

}  // namespace vek
