// The CUPS library this program was built with, for --version (libcups
// tells no version of its own at run time).
#pragma once

#include <string>

namespace vek {

std::string libcupsVersion();  // "libcups 2.4.2"

}  // namespace vek
