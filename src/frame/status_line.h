// The status line on row 25 (SHOW_TIME, the idle procedure) and the day
// name of a date (DAYOFWK).
#pragma once

#include <cstdint>
#include <string>

namespace vek {

std::string DAYOFWK(uint8_t unused, int32_t date);
void SHOW_TIME();

}  // namespace vek
