/*
 * Both calls go straight to the runtime's environment object, so nothing is cached here.
 */
#include "runtime/settings.h"

#include "runtime/runtime.h"

namespace vek {

void loadSettingsFile(const std::string& dir) { rt().env().loadSettingsFile(dir); }

std::string setting(const std::string& name, const std::string& fallback) {
  return rt().env().setting(name, fallback);
}

}  // namespace vek
