// SHOW_CAL: the month calendar (not built yet).
#include "frame/procedures.h"

namespace vek {

void SHOW_CAL() {}

}  // namespace vek
