// Settings come from the environment first, then from the data directory's
// settings file, so a script can override one value without editing the file.
#include "runtime/settings.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace vek {
namespace {

std::map<std::string, std::string>& fileValues() {
  static std::map<std::string, std::string> values;
  return values;
}

std::once_flag& loadedOnce() {
  static std::once_flag flag;
  return flag;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

void readFile(const std::string& dir) {
  auto& values = fileValues();
  values.clear();
  std::ifstream in(dir.empty() ? std::string(kSettingsFileName) : dir + "/" + kSettingsFileName);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    values[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
  }
}

}  // namespace

void loadSettingsFile(const std::string& dir) {
  std::call_once(loadedOnce(), [] {});
  readFile(dir);
}

std::string setting(const std::string& name, const std::string& fallback) {
  if (const char* env = std::getenv(name.c_str())) return env;
  std::call_once(loadedOnce(), [] { readFile(""); });
  auto& values = fileValues();
  auto it = values.find(name);
  return it == values.end() ? fallback : it->second;
}

}  // namespace vek
