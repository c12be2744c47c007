// The owner password of an owner-protected file: the file keeps only a salted
// hash of it (PBKDF2 with SHA-256), made and checked here for every store.
#pragma once

#include <string>

namespace vek {

struct PasswordHash {
  std::string salt;
  std::string hash;
  int iterations = 0;
};

PasswordHash hashNewPassword(const std::string& password);
bool passwordMatches(const std::string& password, const PasswordHash& stored);

}  // namespace vek
