// SHOW_CAL: the month calendar of appointment counts.
#pragma once

namespace vek {

void SHOW_CAL();

}  // namespace vek
