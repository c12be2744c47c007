// The four pull-down menus (not built yet).
#include "frame/procedures.h"

namespace vek {

void GEN_MNU() {}
void PAT_MNU() {}
void BIL_MNU() {}
void DOC_MNU() {}

}  // namespace vek
