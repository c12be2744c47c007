// LGR_DAT: the recall date-range prompt.
#pragma once

namespace vek {

void LGR_DAT();

}  // namespace vek
