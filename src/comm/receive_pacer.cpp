/*
 * Queues received bytes, each stamped with the moment it is due, and lets them out no faster than
 * the line's speed. arrived() does the stamping, release() says how many front bytes may go now,
 * and the caller then takes that many with take(). nextRelease() gives the time to ask again.
 */
#include "comm/receive_pacer.h"

#include <algorithm>

namespace vek {

void ReceivePacer::setSpeed(unsigned bitsPerSecond) {
  if (bitsPerSecond == 0) return;
  charTime_ = static_cast<Nanos>(10'000'000'000LL / bitsPerSecond);
}

void ReceivePacer::arrived(const uint8_t* bytes, size_t count, Nanos now) {
  for (size_t i = 0; i < count; ++i) {
    // Three bytes read together at time 0 on an idle line come due at 0, 1 and 2 character times.
    lastDue_ = std::max(now, lastDue_ + charTime_);
    queue_.push_back({bytes[i], lastDue_});
  }
}

size_t ReceivePacer::due(Nanos now) const {
  size_t n = 0;
  while (n < queue_.size() && queue_[n].due <= now) ++n;
  return n;
}

size_t ReceivePacer::release(Nanos now, size_t room) {
  size_t ready = due(now);
  size_t count = std::min(ready, room);
  if (count > 0) {
    lastRelease_ = now;
  } else if (ready > 0 && now - lastRelease_ >= charTime_) {
    // A full ring: a UART would have delivered one byte a character time
    // since the last one went in, each for the handler to drop.
    count = static_cast<size_t>(std::min<Nanos>(static_cast<Nanos>(ready), (now - lastRelease_) / charTime_));
    // Whole character times are counted off and the remainder kept: after 2.5 of them with five
    // bytes ready, two go and the half still counts.
    lastRelease_ = count == ready ? now : lastRelease_ + static_cast<Nanos>(count) * charTime_;
  }
  held_ = count < ready;
  return count;
}

uint8_t ReceivePacer::take() {
  uint8_t byte = queue_.front().byte;
  queue_.pop_front();
  return byte;
}

ReceivePacer::Nanos ReceivePacer::nextRelease() const {
  if (queue_.empty()) return -1;
  Nanos next = queue_.front().due;
  if (held_) next = std::max(next, lastRelease_ + charTime_);
  return next;
}

void ReceivePacer::clear() {
  queue_.clear();
  held_ = false;
}

}  // namespace vek
