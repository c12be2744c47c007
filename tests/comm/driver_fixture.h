// A driver on the simulated back end and clock, with rings to arm it with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <deque>

#include "comm/serial_driver.h"
#include "support/sim_serial_backend.h"

namespace vek {

class DriverTest : public ::testing::Test {
 protected:
  // Arms `port` with a ring of `size` bytes, owned by the fixture.
  Text armWithRing(int16_t port, size_t size) {
    rings_.emplace_back(size, '\0');
    Text ring = asText(rings_.back());
    driver.ARMCOM(port, ring);
    return ring;
  }
  uint32_t bufferStatus(int16_t port) {
    return static_cast<uint32_t>(driver.BUFFERSTATUS(port));
  }
  size_t waiting(int16_t port) { return bufferStatus(port) >> 16; }

  SimulatedTickClock clock;
  SimSerialBackend line{clock};
  SerialDriver driver{line, clock};

 private:
  std::deque<std::string> rings_;  // a deque keeps each ring in place
};

}  // namespace vek
