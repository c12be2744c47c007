/*
 * Builds the version text from the CUPS headers' numeric macros, fixed at compile time.
 */
#include "runtime/cups/cups_version.h"

#include <cups/cups.h>

namespace vek {

std::string libcupsVersion() {
  return "libcups " + std::to_string(CUPS_VERSION_MAJOR) + "." + std::to_string(CUPS_VERSION_MINOR) + "." +
         std::to_string(CUPS_VERSION_PATCH);
}

}  // namespace vek
