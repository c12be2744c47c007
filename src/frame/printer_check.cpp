// PRNREADY: the printer check (not built yet).
#include "frame/procedures.h"

namespace vek {

uint8_t PRNREADY() { return 1; }

}  // namespace vek
