// Paces received bytes that the operating system hands over in bursts, so that
// they reach the ring no faster than a UART at the line's speed would deliver
// them: a reader that keeps up with the line then loses nothing, however the
// bursts fall. The due bytes may be handed over in batches: those that fit the
// ring go together, and the rest wait for room; only while the ring stays full
// are they given up (for the ring to drop), one a character time, each after
// the ring has had a whole character time to make room since the byte before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace vek {

class ReceivePacer {
 public:
  using Nanos = int64_t;  // on a monotonic clock

  // Ten bits a byte: start, eight data, stop.
  void setSpeed(unsigned bitsPerSecond);
  Nanos charTime() const { return charTime_; }

  // Bytes read from the device at `now`, in order.
  void arrived(const uint8_t* bytes, size_t count, Nanos now);

  // How many front bytes are due at `now`.
  size_t due(Nanos now) const;
  // How many front bytes to hand over at `now`, when `room` of them fit the
  // ring; the caller then takes them with take(). Due bytes that do not fit
  // wait while the ring has room left; a ring that is full gets one character
  // time per byte, counted from the last byte handed over, and then the bytes
  // go anyway (and the ring drops them, as a UART's handler would).
  size_t release(Nanos now, size_t room);
  uint8_t take();

  size_t size() const { return queue_.size(); }
  bool empty() const { return queue_.empty(); }
  // When the next byte can go, or -1 when none waits.
  Nanos nextRelease() const;
  void clear();

 private:
  struct Pending {
    uint8_t byte;
    Nanos due;
  };
  std::deque<Pending> queue_;
  Nanos charTime_ = 1'041'667;  // 9600 bits per second
  Nanos lastDue_ = INT64_MIN / 2;
  Nanos lastRelease_ = INT64_MIN / 2;
  bool held_ = false;
};

}  // namespace vek
