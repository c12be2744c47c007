// The tick clock that every wait of the serial driver counts in: 18.2 ticks a
// second (1,193,182 / 65,536 Hz), read as a 16-bit count that wraps. The
// system's is runtime/posix/monotonic_tick_clock.h; tests use a simulated one
// that jumps over waits instead of sleeping through them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vek {

constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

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

}  // namespace vek
