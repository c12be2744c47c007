// A launcher for tests, which starts nothing.
#pragma once

#include <string>
#include <vector>

#include "runtime/launcher.h"

namespace vek {

// A launcher for tests: records what it was asked to start.
class RecordingLauncher : public Launcher {
 public:
  void chain(const std::string& program, std::string* error) override {
    chained.push_back(program);
    if (!chainError.empty()) *error = chainError;
  }
  bool run(const std::string& batchFile, std::string* error) override {
    ran.push_back(batchFile);
    if (!runError.empty()) { *error = runError; return false; }
    return true;
  }
  std::vector<std::string> chained, ran;
  std::string chainError, runError;
};

}  // namespace vek
