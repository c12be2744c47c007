// The libpq library this program runs with, for --version.
#pragma once

#include <string>

namespace vek {

std::string libpqVersion();  // "libpq 15.5"

}  // namespace vek
