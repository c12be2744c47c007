// A tick clock for tests of the serial driver, which jumps over waits instead
// of sleeping through them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "runtime/env/tick_clock.h"

namespace vek {

// A clock that moves only when told to, or when a wait would otherwise block:
// the wait then jumps to the next scheduled event or to its end. Events run on
// the waiting thread with the wait's lock released, as a byte arriving from
// the line would. Meant for one thread.
class SimulatedTickClock : public TickClock {
 public:
  explicit SimulatedTickClock(uint64_t start = 0) : now_(start) {}

  uint16_t now() override { return static_cast<uint16_t>(now_); }
  // The full count, which does not wrap.
  uint64_t ticks() const { return now_; }

  // Runs `event` when the clock reaches `tick` (a full count); an event for a
  // time already passed runs at the next move of the clock.
  void at(uint64_t tick, std::function<void()> event);
  void after(uint64_t ticks, std::function<void()> event) {
    at(now_ + ticks, std::move(event));
  }
  // Moves the clock on by `ticks`, running the events on the way.
  void advance(uint64_t ticks) { advanceTo(now_ + ticks); }

  bool waitUntil(std::unique_lock<std::mutex>& lock,
                 std::condition_variable& signal, uint16_t start, uint16_t ticks,
                 const std::function<bool()>& ready) override;
  void sleepUntil(uint16_t start, uint16_t ticks) override;
  void nap() override { advance(1); }

  // How long each waitUntil lasted, in ticks, oldest first.
  const std::vector<uint64_t>& waits() const { return waits_; }

 private:
  void advanceTo(uint64_t tick);
  uint64_t fullTickOf(uint16_t start) const;

  uint64_t now_;
  std::multimap<uint64_t, std::function<void()>> events_;
  std::vector<uint64_t> waits_;
};

}  // namespace vek
