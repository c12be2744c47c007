// CAL_SEL: the patient picker (not built yet).
#include "frame/procedures.h"

namespace vek {

void CAL_SEL() {}

}  // namespace vek
