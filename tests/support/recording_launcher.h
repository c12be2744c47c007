// A launcher for tests, which starts nothing.
#pragma once

#include <string>
#include <vector>

#include "runtime/env/launcher.h"

namespace vek {

// A launcher for tests: records what it was asked to start.
class RecordingLauncher : public Launcher {
 public:
  Status chain(const std::string& program) override {
    chained.push_back(program);
    return chainError.empty() ? Status{} : Status{kErrIo, chainError};
  }
  Status run(const std::string& batchFile) override {
    ran.push_back(batchFile);
    return runError.empty() ? Status{} : Status{kErrIo, runError};
  }
  std::vector<std::string> chained, ran;
  std::string chainError, runError;
};

}  // namespace vek
