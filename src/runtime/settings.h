// Installation settings: environment variables named VEK_*, and an optional
// settings file "vek.ini" in the data directory (NAME=value lines, # comments).
// An environment variable wins over the file. The settings are those of the
// installed environment (env.h).
#pragma once

#include <string>

namespace vek {

// The value of `name` (for example "VEK_PRINTER"), or `fallback` when unset.
std::string setting(const std::string& name, const std::string& fallback = "");

// Reads the settings file of `dir` again (done once, lazily, for the current
// directory); tests point it elsewhere.
void loadSettingsFile(const std::string& dir);

constexpr const char* kSettingsFileName = "vek.ini";

}  // namespace vek
