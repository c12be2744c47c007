/*
 * Keeps time as a 64-bit count that moves in advanceTo(), which runs the scheduled events it
 * passes; waits and sleeps turn their 16-bit start into a full count and jump from there.
 */
#include "support/simulated_tick_clock.h"

#include <algorithm>

namespace vek {

void SimulatedTickClock::at(uint64_t tick, std::function<void()> event) {
  events_.emplace(tick, std::move(event));
}

void SimulatedTickClock::advanceTo(uint64_t tick) {
  while (!events_.empty() && events_.begin()->first <= tick) {
    auto first = events_.begin();
    // An overdue event runs without setting the clock back.
    if (first->first > now_) now_ = first->first;
    // Taken out of the map before the call, because the event may itself schedule others or
    // advance the clock.
    std::function<void()> event = std::move(first->second);
    events_.erase(first);
    event();
  }
  if (tick > now_) now_ = tick;
}

uint64_t SimulatedTickClock::fullTickOf(uint16_t start) const {
  // Counting back from the full count carries the start across a 16-bit wrap: at 65541, with 11
  // ticks elapsed, it is 65530.
  return now_ - ticksElapsed(start, static_cast<uint16_t>(now_));
}

bool SimulatedTickClock::waitUntil(std::unique_lock<std::mutex>& lock,
                                   std::condition_variable& /*signal*/,
                                   uint16_t start, uint16_t ticks,
                                   const std::function<bool()>& ready) {
  uint64_t startFull = fullTickOf(start);
  uint64_t deadline = startFull + ticks;
  uint64_t began = now_;
  bool done;
  for (;;) {
    // Asked before the deadline is looked at, so a condition already true succeeds even in a wait
    // of 0 ticks.
    done = ready();
    if (done || now_ >= deadline) break;
    uint64_t next = deadline;
    // Stopping at an earlier event lets ready() be asked again right after it.
    if (!events_.empty() && events_.begin()->first < next)
      next = std::max(now_, events_.begin()->first);
    lock.unlock();
    advanceTo(next);
    lock.lock();
  }
  waits_.push_back(now_ - began);
  return done;
}

void SimulatedTickClock::sleepUntil(uint16_t start, uint16_t ticks) {
  advanceTo(fullTickOf(start) + ticks);
}

}  // namespace vek
