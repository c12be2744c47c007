/*
 * Defines the shared values; their initialisers and resetGlobals() repeat the same starting state,
 * so a change belongs in both.
 */
#include "frame/globals.h"

#include "runtime/base/values.h"

namespace vek {

int16_t ACTION = 0;
std::string DIAL_NAME(29, ' ');
int64_t DIAL_PHONE = 0;
int32_t FROM_DATE = 0;
int32_t TO_DATE = 0;

void setDialName(const std::string& name) { DIAL_NAME = pad(name, 29); }

void resetGlobals() {
  ACTION = 0;
  DIAL_NAME.assign(29, ' ');
  DIAL_PHONE = 0;
  FROM_DATE = 0;
  TO_DATE = 0;
}

}  // namespace vek
