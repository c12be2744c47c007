// The system's files, read through descriptors that never wait.
#pragma once

#include <memory>

#include "runtime/env/file_access.h"

namespace vek {

std::unique_ptr<FileAccess> makePosixFileAccess();

}  // namespace vek
