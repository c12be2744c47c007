// COMM1: the modem dialer (not built yet).
#include "frame/procedures.h"

namespace vek {

void COMM1() {}

}  // namespace vek
