// Random bytes from the system's cryptographic generator, for salts and
// passwords that must not be guessed.
#pragma once

#include <cstddef>

namespace vek {

// False when the generator cannot give them.
bool randomBytes(unsigned char* out, size_t count);

}  // namespace vek
