// LGR_DAT: the recall date-range prompt (not built yet).
#include "frame/procedures.h"

namespace vek {

void LGR_DAT() {}

}  // namespace vek
