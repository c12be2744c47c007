// The environment: every service of the platform the program runs on, in one
// object, so that the program, its tools and the tests each build the one
// they need and install it. It carries the terminal, the clock, the printer,
// the launcher, file access, the free-memory figure, the serial line with its
// tick clock, the keyed-file store, the listener told of waits for a busy
// file, and the settings (the data directory and the owner password among
// them). It names no platform library: the system's services are assembled
// by runtime/system, the tests' by tests/support.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "runtime/base/status.h"
#include "runtime/env/clock.h"
#include "runtime/env/file_access.h"
#include "runtime/env/launcher.h"
#include "runtime/env/printer.h"
#include "runtime/env/serial_backend.h"
#include "runtime/env/terminal.h"
#include "runtime/env/tick_clock.h"

namespace vek {

class KeyedStore;

// The settings file of a data directory: NAME=value lines, # comments.
constexpr const char* kSettingsFileName = "vek.ini";

// Makes the store that one KeyedFile uses.
using StoreFactory = std::function<std::unique_ptr<KeyedStore>()>;

// What a store is waiting for, so that the screen names the true cause.
enum class WaitKind {
  FileInUse,      // a file that another desk or program holds
  ServerConnect,  // a database server to take the connection
  ServerAnswer,   // a database server to answer (busy, its pool full, or stopped)
};

// Told when a store waits, so that the screen can say so: waiting() again and
// again while the wait lasts, with the time waited so far, and waitEnded()
// once it is over. `what` names what is waited for: the file's name for
// FileInUse ("PATIENT.DAT"), the server's for the others ("db.office.lan").
class BusyWaitListener {
 public:
  virtual ~BusyWaitListener() = default;
  virtual void waiting(WaitKind kind, const std::string& what, int64_t waitedMs) = 0;
  virtual void waitEnded() = 0;
};

class Env {
 public:
  // An environment with no services yet: whoever builds it installs them.
  Env();
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  bool hasTerminal() const { return terminal_ != nullptr; }
  Terminal& terminal() { return *terminal_; }
  Clock& clock() { return *clock_; }
  Printer& printer() { return *printer_; }
  Launcher& launcher() { return *launcher_; }
  FileAccess& files() { return *files_; }
  // Bytes of memory available to the program.
  int64_t freeMemory() { return freeMemory_(); }
  // The serial line; throws std::logic_error when none is installed.
  SerialBackend& serialBackend();
  TickClock& tickClock() { return *tickClock_; }
  // A new store for one keyed file.
  std::unique_ptr<KeyedStore> newStore();
  // Who hears of waits for a busy file; null: nobody.
  BusyWaitListener* busyListener() const { return busyListener_; }

  void setTerminal(std::unique_ptr<Terminal> t) { terminal_ = std::move(t); }
  void setClock(std::unique_ptr<Clock> c) { clock_ = std::move(c); }
  void setPrinter(std::unique_ptr<Printer> p) { printer_ = std::move(p); }
  void setLauncher(std::unique_ptr<Launcher> l) { launcher_ = std::move(l); }
  void setFiles(std::unique_ptr<FileAccess> f) { files_ = std::move(f); }
  // An empty figure or factory puts back the one the environment was built
  // with (setDefaults).
  void setFreeMemory(std::function<int64_t()> figure);
  void setSerial(std::unique_ptr<SerialBackend> backend, std::unique_ptr<TickClock> ticks);
  void setStoreFactory(StoreFactory factory);
  void setBusyListener(BusyWaitListener* listener) { busyListener_ = listener; }
  // What an empty free-memory figure or store factory stands for.
  void setDefaults(std::function<int64_t()> freeMemory, StoreFactory store);

  // The process's environment variables, which win over the settings file;
  // by default getenv. Tests may put a table in its place.
  using Variables = std::function<const char*(const char* name)>;
  void setVariables(Variables variables);
  // An environment variable alone, never the settings file; null when unset.
  const char* variable(const char* name) const { return variables_(name); }

  // Settings: the environment variable `name` (for example "VEK_PRINTER"),
  // else its line in the settings file, else `fallback`. The settings file is
  // read on first use; settingsProblem() says why it could not be read.
  std::string setting(const std::string& name, const std::string& fallback = "");
  // Reads the settings file of `dir` in place of the current directory's.
  void loadSettingsFile(const std::string& dir);
  const std::string& settingsProblem();

  // The desk that a change to the data is told as made at: the setting
  // VEK_DESK, else the workstation's name (the host name and the terminal,
  // from the service set by setWorkstation), else "".
  std::string desk();
  void setWorkstation(std::function<std::string()> name) { workstation_ = std::move(name); }

  // The character set of the locale (LC_ALL, LC_CTYPE, LANG) that command
  // lines and the tools' text files are written in; "UTF-8" unless set.
  const std::string& textCharset() const { return textCharset_; }
  void setTextCharset(const std::string& charset) { textCharset_ = charset.empty() ? "UTF-8" : charset; }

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
  std::function<int64_t()> freeMemory_, defaultFreeMemory_;
  std::unique_ptr<SerialBackend> serial_;
  std::unique_ptr<TickClock> tickClock_;
  StoreFactory storeFactory_, defaultStoreFactory_;
  BusyWaitListener* busyListener_ = nullptr;
  Variables variables_;
  std::function<std::string()> workstation_;

  bool settingsRead_ = false;
  std::map<std::string, std::string> settingsFile_;
  std::string settingsProblem_;
  std::string textCharset_ = "UTF-8";
  std::string dataDirectory_ = ".";
  bool ownerPasswordSet_ = false;
  std::string ownerPassword_;
};

// The environment the program runs in, installed once it is built (by main,
// a tool or a test's main); currentEnv() without one is a fault of the caller.
void installEnv(std::unique_ptr<Env> env);
bool hasCurrentEnv();
Env& currentEnv();

}  // namespace vek
