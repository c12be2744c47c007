// The tick clock that every wait of the serial driver counts in: 18.2 ticks a
// second (1,193,182 / 65,536 Hz), read as a 16-bit count that wraps. There is a
// real clock on the monotonic system clock and a simulated one for tests, which
// jumps over waits instead of sleeping through them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace vek {

constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

// When, on the steady clock, the first tick after `steadyNs` begins: the
// moments at which a MonotonicTickClock's count moves on.
int64_t nextTickStartNs(int64_t steadyNs);

// Ticks from `start` to `now` on the 16-bit counter.
inline uint16_t ticksElapsed(uint16_t start, uint16_t now) {
  return static_cast<uint16_t>(now - start);
}

class TickClock {
 public:
  virtual ~TickClock() = default;

  // The low 16 bits of the tick count.
  virtual uint16_t now() = 0;

  // Called with `lock` held; waits on `signal` (releasing the lock meanwhile)
  // until ready() holds or `ticks` ticks have passed since `start`. Returns
  // ready(). `ticks` 0 does not wait at all.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock,
                         std::condition_variable& signal, uint16_t start,
                         uint16_t ticks, const std::function<bool()>& ready) = 0;

  // Returns when `ticks` ticks have passed since `start`.
  virtual void sleepUntil(uint16_t start, uint16_t ticks) = 0;

  // A short pause between two looks at a line that has not changed yet.
  virtual void nap() = 0;
};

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
