// The OpenSSL library this program runs with, for --version.
#pragma once

#include <string>

namespace vek {

std::string opensslVersion();  // "OpenSSL 3.0.11 19 Sep 2023"

}  // namespace vek
