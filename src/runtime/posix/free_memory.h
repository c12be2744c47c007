// The free memory of this system: what the kernel says can be had without
// swapping, less any limit of the program's control group or address space.
#pragma once

#include <cstdint>

namespace vek {

int64_t systemFreeMemory();

}  // namespace vek
