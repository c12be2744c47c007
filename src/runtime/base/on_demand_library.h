// A shared library that is loaded when the program first calls into it, not
// when the program starts: for the platform libraries of back ends that most
// runs never use. A back end defines each function it calls of the library
// (with the library's own declaration) to hand the call on through call().
#pragma once

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace vek {

class OnDemandLibrary {
 public:
  explicit OnDemandLibrary(const char* soname) : soname_(soname) {}

  // Whether the library is there; loads it the first time. `why` (may be
  // null) says why not.
  bool present(std::string* why) {
    load();
    if (!handle_ && why) *why = why_;
    return handle_ != nullptr;
  }

  // The library's own function `name`, or null when the library or the
  // function is missing.
  void* function(const char* name) {
    load();
    return handle_ ? dlsym(handle_, name) : nullptr;
  }

 private:
  void load() {
    std::call_once(loaded_, [this] {
      // RTLD_LOCAL: the library's names stay out of the program's, so the
      // functions defined in the program to reach it never meet its own.
      handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
      if (!handle_) why_ = dlerror();
    });
  }

  const char* soname_;
  std::once_flag loaded_;
  void* handle_ = nullptr;
  std::string why_;
};

// Calls the library's own function of the declaration `Declared` (the
// program's definition of that name, which hands on to it); a missing one
// gives `missing`.
template <auto Declared, typename Result, typename... Args>
Result callOnDemand(OnDemandLibrary& library, const char* name, Result missing, Args... args) {
  using Function = decltype(Declared);
  static const Function own = reinterpret_cast<Function>(library.function(name));
  if (!own) return missing;
  return own(args...);
}

template <auto Declared, typename... Args>
void callOnDemandVoid(OnDemandLibrary& library, const char* name, Args... args) {
  using Function = decltype(Declared);
  static const Function own = reinterpret_cast<Function>(library.function(name));
  if (own) own(args...);
}

}  // namespace vek
