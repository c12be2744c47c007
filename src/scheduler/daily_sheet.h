// GET_APPT: the daily appointment sheet of one date.
#pragma once

#include <cstdint>

namespace vek {

void GET_APPT(int32_t date);

}  // namespace vek
