/*
 * Reads a whole file into a string through the file service, leaving the string empty on failure.
 */
#include "runtime/env/file_access.h"

namespace vek {

Status readWholeFile(FileAccess& files, const std::string& path, int64_t limit, std::string* out) {
  out->clear();
  Status status;
  std::unique_ptr<ReadableFile> file = files.openForReading(path, &status);
  if (!file) return status;
  // Checked before the resize, so an oversized file never costs its memory.
  if (file->size() > limit)
    return {kErrAccessDenied, "Cannot read " + path + ": it is larger than " + std::to_string(limit) + " bytes."};
  out->resize(static_cast<size_t>(file->size()));
  status = file->readAt(0, out->size(), out->data());
  if (!status.ok()) out->clear();
  return status;
}

}  // namespace vek
