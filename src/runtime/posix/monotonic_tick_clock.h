// The tick clock on the system's monotonic clock.
#pragma once

#include <cstdint>

#include "runtime/env/tick_clock.h"

namespace vek {

// When, on the steady clock, the first tick after `steadyNs` begins: the
// moments at which a MonotonicTickClock's count moves on.
int64_t nextTickStartNs(int64_t steadyNs);

// Ticks of the system's monotonic clock.
class MonotonicTickClock : public TickClock {
 public:
  uint16_t now() override;
  bool waitUntil(std::unique_lock<std::mutex>& lock,
                 std::condition_variable& signal, uint16_t start, uint16_t ticks,
                 const std::function<bool()>& ready) override;
  void sleepUntil(uint16_t start, uint16_t ticks) override;
  void nap() override;
};

}  // namespace vek
