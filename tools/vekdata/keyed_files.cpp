// Keyed files on either store, for the commands that look at files as a whole.
#include "keyed_files.h"

#include <sys/stat.h>

#include <stdexcept>

#include "runtime/pg_store.h"
#include "runtime/settings.h"

namespace vek {

std::string databaseSetting() { return setting("VEK_DATABASE"); }

bool keyedFilePresent(const FileLayout& layout) {
  std::string database = databaseSetting();
  if (database.empty()) {
    struct stat st;
    return ::lstat(layout.fileName.c_str(), &st) == 0;
  }
  std::string why;
  bool present = pgFileExists(database, layout.fileName, &why);
  if (!why.empty()) throw std::runtime_error("Cannot look for " + layout.fileName + ": " + why + ".");
  return present;
}

}  // namespace vek
