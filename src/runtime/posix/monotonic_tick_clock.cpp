#include "runtime/posix/monotonic_tick_clock.h"

#include <chrono>
#include <thread>

namespace vek {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One tick is 65,536 / 1,193,182 s, so tick n starts at n * 65,536e9 / 1,193,182
// nanoseconds. The products need more than 64 bits after a long uptime.
constexpr unsigned __int128 kNsPerTickNumerator = 65536ULL * 1000000000ULL;
constexpr unsigned __int128 kTickHz = 1193182ULL;

uint64_t fullTicksAt(SteadyClock::time_point t) {
  auto ns = static_cast<unsigned __int128>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch())
          .count());
  return static_cast<uint64_t>(ns * kTickHz / kNsPerTickNumerator);
}

SteadyClock::time_point startOfTick(uint64_t tick) {
  unsigned __int128 ns =
      (static_cast<unsigned __int128>(tick) * kNsPerTickNumerator + kTickHz - 1) /
      kTickHz;
  return SteadyClock::time_point(
      std::chrono::nanoseconds(static_cast<int64_t>(ns)));
}

}  // namespace

int64_t nextTickStartNs(int64_t steadyNs) {
  auto at = SteadyClock::time_point(std::chrono::nanoseconds(steadyNs));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(startOfTick(fullTicksAt(at) + 1).time_since_epoch())
      .count();
}

namespace {

// The time at which `ticks` ticks will have passed since the 16-bit `start`,
// taken as the latest full count with those low bits.
SteadyClock::time_point deadlineOf(uint16_t start, uint16_t ticks) {
  uint64_t full = fullTicksAt(SteadyClock::now());
  uint64_t startFull = full - ticksElapsed(start, static_cast<uint16_t>(full));
  return startOfTick(startFull + ticks);
}

}  // namespace

uint16_t MonotonicTickClock::now() {
  return static_cast<uint16_t>(fullTicksAt(SteadyClock::now()));
}

bool MonotonicTickClock::waitUntil(std::unique_lock<std::mutex>& lock,
                                   std::condition_variable& signal,
                                   uint16_t start, uint16_t ticks,
                                   const std::function<bool()>& ready) {
  if (ready()) return true;
  if (ticks == 0) return false;
  return signal.wait_until(lock, deadlineOf(start, ticks), ready);
}

void MonotonicTickClock::sleepUntil(uint16_t start, uint16_t ticks) {
  if (ticks == 0) return;
  std::this_thread::sleep_until(deadlineOf(start, ticks));
}

void MonotonicTickClock::nap() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace vek
