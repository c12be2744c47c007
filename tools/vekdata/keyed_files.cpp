// Keyed files on either store, for the commands that look at files as a whole.
#include "keyed_files.h"

#include <stdexcept>

#include "runtime/keyed/keyed_store.h"
#include "runtime/screen/runtime.h"

namespace vek {

std::string databaseSetting() { return rt().env().setting("VEK_DATABASE"); }

bool keyedFilePresent(const FileLayout& layout) {
  bool found = false;
  if (Status s = rt().env().newStore()->exists(layout.fileName, &found); !s.ok())
    throw std::runtime_error("Cannot look for " + layout.fileName + ": " + s.text + ".");
  return found;
}

}  // namespace vek
