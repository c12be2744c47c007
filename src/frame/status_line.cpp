// SHOW_TIME and DAYOFWK (not built yet).
#include "frame/procedures.h"

namespace vek {

void SHOW_TIME() {}
std::string DAYOFWK(uint8_t, int32_t) { return std::string(10, ' '); }

}  // namespace vek
