/*
 * Asks the library loaded at run time, not the headers compiled against.
 */
#include "runtime/crypto/crypto_version.h"

#include <openssl/crypto.h>

namespace vek {

std::string opensslVersion() { return OpenSSL_version(OPENSSL_VERSION); }

}  // namespace vek
