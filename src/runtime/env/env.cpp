// The environment: its services as installed, and the settings.
#include "runtime/env/env.h"

#include <cstdlib>
#include <stdexcept>

#include "runtime/keyed/keyed_store.h"  // the store interface the Env carries, header only

namespace vek {
namespace {

// A settings file is a few lines; anything larger is not one.
constexpr int64_t kSettingsFileLimit = 64 * 1024;

// Strips blanks, tabs and carriage returns from both ends, so a settings line ending in CR LF
// reads like one ending in LF; a string of nothing else gives "".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

Env::Env() : variables_([](const char* name) -> const char* { return std::getenv(name); }) {}

Env::~Env() = default;

SerialBackend& Env::serialBackend() {
  if (!serial_) throw std::logic_error("no serial line in this environment");
  return *serial_;
}

std::unique_ptr<KeyedStore> Env::newStore() {
  if (!storeFactory_) throw std::logic_error("no keyed-file store in this environment");
  return storeFactory_();
}

// Until setDefaults has been called the default is empty too, and freeMemory() then throws
// std::bad_function_call.
void Env::setFreeMemory(std::function<int64_t()> figure) {
  freeMemory_ = figure ? std::move(figure) : defaultFreeMemory_;
}

void Env::setSerial(std::unique_ptr<SerialBackend> backend, std::unique_ptr<TickClock> ticks) {
  serial_ = std::move(backend);
  tickClock_ = std::move(ticks);
}

void Env::setStoreFactory(StoreFactory factory) {
  storeFactory_ = factory ? std::move(factory) : defaultStoreFactory_;
}

// Replaces the figure and factory in use as well as the defaults, so it must come before any
// setFreeMemory or setStoreFactory that is meant to last.
void Env::setDefaults(std::function<int64_t()> freeMemory, StoreFactory store) {
  defaultFreeMemory_ = std::move(freeMemory);
  defaultStoreFactory_ = std::move(store);
  freeMemory_ = defaultFreeMemory_;
  storeFactory_ = defaultStoreFactory_;
}

void Env::setVariables(Variables variables) { variables_ = std::move(variables); }

std::string Env::desk() {
  // A VEK_DESK of blanks alone counts as unset and leads to the workstation's name.
  std::string named = trim(setting("VEK_DESK"));
  if (!named.empty()) return named;
  return workstation_ ? workstation_() : std::string();
}

void Env::readSettingsFile(const std::string& dir) {
  // Set before the read is tried, so a missing or unreadable file is not opened again at each
  // setting().
  settingsRead_ = true;
  settingsFile_.clear();
  settingsProblem_.clear();
  std::string path = dir.empty() ? std::string(kSettingsFileName) : dir + "/" + kSettingsFileName;
  std::string text;
  Status status = readWholeFile(*files_, path, kSettingsFileLimit, &text);
  if (status.code == kErrNotFound) return;  // no settings file: every default holds
  if (!status.ok()) {
    settingsProblem_ = status.text;
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline; start then becomes size + 1 and ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Split at the first '=', so "VEK_DESK = a=b" stores "a=b" under "VEK_DESK"; a name given
    // twice keeps its later value.
    settingsFile_[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
}

void Env::loadSettingsFile(const std::string& dir) { readSettingsFile(dir); }

const std::string& Env::settingsProblem() {
  if (!settingsRead_) readSettingsFile("");
  return settingsProblem_;
}

std::string Env::setting(const std::string& name, const std::string& fallback) {
  // A variable that is set but empty still wins, hiding both the file's line and the fallback.
  if (const char* value = variables_(name.c_str())) return value;
  // The file service must be installed by now, since the read goes through files_.
  if (!settingsRead_) readSettingsFile("");
  auto it = settingsFile_.find(name);
  return it == settingsFile_.end() ? fallback : it->second;
}

std::string Env::ownerPassword() {
  // The flag, not the text, decides, so an empty password that was set explicitly does not fall
  // back to the setting.
  return ownerPasswordSet_ ? ownerPassword_ : setting("VEK_OWNER_PASSWORD");
}

void Env::setOwnerPassword(const std::string& password) {
  ownerPasswordSet_ = true;
  ownerPassword_ = password;
}

namespace {
std::unique_ptr<Env>& installed() {
  static std::unique_ptr<Env> env;
  return env;
}
}  // namespace

void installEnv(std::unique_ptr<Env> env) { installed() = std::move(env); }
bool hasCurrentEnv() { return installed() != nullptr; }

// The reference lasts only until installEnv puts another environment in place.
Env& currentEnv() {
  if (!installed()) throw std::logic_error("no environment is installed");
  return *installed();
}

}  // namespace vek
