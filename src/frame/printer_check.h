// PRNREADY: the printer check, with its Retry / Cancel prompt while the
// printer is not ready.
#pragma once

#include <cstdint>

namespace vek {

uint8_t PRNREADY();

}  // namespace vek
