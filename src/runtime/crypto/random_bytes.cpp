/*
 * RAND_bytes returns 1 on success; after false, the buffer must not be used.
 */
#include "runtime/crypto/random_bytes.h"

#include <openssl/rand.h>

namespace vek {

bool randomBytes(unsigned char* out, size_t count) { return RAND_bytes(out, static_cast<int>(count)) == 1; }

}  // namespace vek
