/*
 * Derives a salted hash from a password and later checks a password against it. Both ways go
 * through pbkdf2, and the salt and iteration count travel with the hash, so a check repeats the
 * derivation with the stored values. A failure of OpenSSL or of the random generator throws, while
 * a wrong password just gives false.
 */
#include "runtime/crypto/owner_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "runtime/crypto/random_bytes.h"

namespace vek {
namespace {

constexpr int kPasswordIterations = 210000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

std::string pbkdf2(const std::string& password, const std::string& salt, int iterations) {
  std::string out(kHashBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return out;
}

}  // namespace

PasswordHash hashNewPassword(const std::string& password) {
  PasswordHash h;
  h.salt.resize(kSaltBytes);
  if (!randomBytes(reinterpret_cast<unsigned char*>(h.salt.data()), kSaltBytes))
    throw std::runtime_error("no random bytes for a salt");
  h.iterations = kPasswordIterations;
  h.hash = pbkdf2(password, h.salt, h.iterations);
  return h;
}

bool passwordMatches(const std::string& password, const PasswordHash& stored) {
  // An unusable record counts as no match. The iteration limit bounds the time one check can take,
  // and the size test must come before the comparison, which reads kHashBytes from both hashes.
  if (stored.iterations <= 0 || stored.iterations > 10000000 || stored.salt.empty() || stored.hash.size() != kHashBytes) return false;
  std::string hash = pbkdf2(password, stored.salt, stored.iterations);
  // CRYPTO_memcmp takes the same time wherever the hashes first differ, so timing tells nothing
  // about the stored one.
  return CRYPTO_memcmp(hash.data(), stored.hash.data(), kHashBytes) == 0;
}

}  // namespace vek
