// The notice a desk sees while the program waits for a data file that another
// desk or program holds: after a second, row 24 says which file and that the
// program is waiting, the status line goes on ticking, and the notice goes
// when the wait ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/env/env.h"

namespace vek {

class Window;

class BusyNotice : public BusyWaitListener {
 public:
  static constexpr int64_t kShowAfterMs = 1000;

  BusyNotice();
  ~BusyNotice() override;

  void waiting(const std::string& fileName, int64_t waitedMs) override;
  void waitEnded() override;

  static std::string text(const std::string& fileName);

 private:
  std::unique_ptr<Window> line_;
  int64_t lastShownMs_ = -1;
};

}  // namespace vek
