// The desk a test's saves are made at: the setting VEK_DESK in place of the
// process's environment, given back when the object goes.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/env/env.h"

namespace vek {

class DeskSetting {
 public:
  explicit DeskSetting(const std::string& desk = "") : desk_(std::make_shared<std::string>(desk)) {
    std::shared_ptr<std::string> named = desk_;
    currentEnv().setVariables([named](const char* name) -> const char* {
      return std::string(name) == "VEK_DESK" ? named->c_str() : std::getenv(name);
    });
  }
  ~DeskSetting() {
    currentEnv().setVariables([](const char* name) -> const char* { return std::getenv(name); });
  }
  DeskSetting(const DeskSetting&) = delete;
  DeskSetting& operator=(const DeskSetting&) = delete;

  void set(const std::string& desk) { *desk_ = desk; }
  const std::string& desk() const { return *desk_; }

 private:
  std::shared_ptr<std::string> desk_;
};

}  // namespace vek
