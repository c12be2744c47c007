// GET_APPT: the daily appointment sheet (not built yet).
#include "frame/procedures.h"

namespace vek {

void GET_APPT(int32_t) {}

}  // namespace vek
