// The notice a desk sees while the program waits: for a data file that
// another desk or program holds, or for the database server to take the
// connection or to answer. After a second, row 24 says what is waited for,
// the status line goes on ticking, and the notice goes when the wait ends.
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

  void waiting(WaitKind kind, const std::string& what, int64_t waitedMs) override;
  void waitEnded() override;

  // "PATIENT.DAT is in use at another desk - waiting ...", or for the
  // server's waits words that name the server.
  static std::string text(WaitKind kind, const std::string& what);

 private:
  std::unique_ptr<Window> line_;
  std::string shown_;
  int64_t lastShownMs_ = -1;
};

}  // namespace vek
