// PAT_RCL: the patient recall list (not built yet).
#include "frame/procedures.h"

namespace vek {

void PAT_RCL() {}

}  // namespace vek
