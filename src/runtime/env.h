// The environment: every service of the platform the program runs on, in one
// object, so that the program, its tools and the tests each build the one
// they need and install it in the runtime. It carries the terminal, the
// clock, the printer, the launcher, file access, the free-memory figure, the
// serial line with its tick clock, the keyed-file store, and the settings
// (the data directory and the owner password among them).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "runtime/clock.h"
#include "runtime/file_access.h"
#include "runtime/keyed_store.h"
#include "runtime/launcher.h"
#include "runtime/printer.h"
#include "runtime/serial_backend.h"
#include "runtime/terminal.h"
#include "runtime/tick_clock.h"

namespace vek {

class Env {
 public:
  // The services that need neither a device nor a setting: the system's
  // files, memory figure and clocks, and SQLite files in the current
  // directory. The terminal, printer, launcher and serial line are installed
  // by whoever builds the environment.
  Env();
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  bool hasTerminal() const { return terminal_ != nullptr; }
  Terminal& terminal() { return *terminal_; }
  Clock& clock();
  Printer& printer() { return *printer_; }
  Launcher& launcher() { return *launcher_; }
  FileAccess& files() { return *files_; }
  // Bytes of memory available to the program.
  int64_t freeMemory() { return freeMemory_(); }
  // The serial line; throws std::logic_error when none is installed.
  SerialBackend& serialBackend();
  TickClock& tickClock() { return *tickClock_; }
  // A new store for one keyed file.
  std::unique_ptr<KeyedStore> newStore() { return storeFactory_(); }

  void setTerminal(std::unique_ptr<Terminal> t) { terminal_ = std::move(t); }
  void setClock(std::unique_ptr<Clock> c) { clock_ = std::move(c); }
  void setPrinter(std::unique_ptr<Printer> p) { printer_ = std::move(p); }
  void setLauncher(std::unique_ptr<Launcher> l) { launcher_ = std::move(l); }
  void setFiles(std::unique_ptr<FileAccess> f) { files_ = std::move(f); }
  void setFreeMemory(std::function<int64_t()> figure);  // empty: the system's
  void setSerial(std::unique_ptr<SerialBackend> backend, std::unique_ptr<TickClock> ticks);
  void setStoreFactory(StoreFactory factory);  // empty: the SQLite store

  // Settings: the environment variable `name` (for example "VEK_PRINTER"),
  // else its line in the settings file, else `fallback`. The settings file is
  // read on first use; settingsProblem() says why it could not be read.
  std::string setting(const std::string& name, const std::string& fallback = "");
  // Reads the settings file of `dir` in place of the current directory's.
  void loadSettingsFile(const std::string& dir);
  const std::string& settingsProblem();

  // Where the data files live: the current directory unless set.
  const std::string& dataDirectory() const { return dataDirectory_; }
  void setDataDirectory(const std::string& dir) { dataDirectory_ = dir.empty() ? "." : dir; }
  // The owner password of owner-protected files: the setting
  // VEK_OWNER_PASSWORD unless set.
  std::string ownerPassword();
  void setOwnerPassword(const std::string& password);

 private:
  void readSettingsFile(const std::string& dir);

  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Printer> printer_;
  std::unique_ptr<Launcher> launcher_;
  std::unique_ptr<FileAccess> files_;
  std::function<int64_t()> freeMemory_;
  std::unique_ptr<SerialBackend> serial_;
  std::unique_ptr<TickClock> tickClock_;
  StoreFactory storeFactory_;

  bool settingsRead_ = false;
  std::map<std::string, std::string> settingsFile_;
  std::string settingsProblem_;
  std::string dataDirectory_ = ".";
  bool ownerPasswordSet_ = false;
  std::string ownerPassword_;
};

// The free memory of this system: what the kernel says can be had without
// swapping, less any limit of the program's control group or address space.
int64_t systemFreeMemory();

// The store that the setting VEK_DATABASE names: empty (the default) for the
// SQLite files of the data directory. Null, with `error`, for a store this
// build does not have.
StoreFactory storeNamed(const std::string& database, std::string* error);

// The environment of the program and its tools on this system, with the store
// the settings choose; the program adds its terminal, printer, launcher and
// serial line once it is installed. Null, with `error`, when the settings
// cannot be read or ask for what this build cannot do.
std::unique_ptr<Env> makeSystemEnv(std::string* error);

}  // namespace vek
