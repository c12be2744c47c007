// The runtime: holds the installed environment (env.h), the platform services,
// and the services built on them that every procedure uses: the key wait with
// its idle procedure, beeps, the restart, stop and chain services, and the
// free-memory figure. Tests install scripted services.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/env/env.h"
#include "runtime/screen/screen.h"

namespace vek {

class Window;

// Thrown by restart(): every active procedure is abandoned and the program goes
// on in `procedure` (empty: start over at the program procedure).
struct RestartRequest {
  std::string procedure;
};

// Thrown by stop(): the program ends with this message.
struct StopRequest {
  std::string message;
};

// Thrown when a chain has handed the computer to another program; only a test
// launcher lets control come back to see it.
struct ProgramEnded {
  std::string program;
};

class KeyStrip;

class Runtime {
 public:
  static Runtime& get();

  Screen& screen() { return screen_; }
  // The installed environment (env.h).
  Env& env() { return currentEnv(); }
  // Installs the environment the program runs in, in place of the last one.
  void setEnv(std::unique_ptr<Env> env) { installEnv(std::move(env)); }

  Terminal& terminal() { return env().terminal(); }
  Clock& clock() { return env().clock(); }
  Printer& printer() { return env().printer(); }
  Launcher& launcher() { return env().launcher(); }

  // Put one service of the environment in place of another.
  void setTerminal(std::unique_ptr<Terminal> t) { env().setTerminal(std::move(t)); }
  void setClock(std::unique_ptr<Clock> c) { env().setClock(std::move(c)); }
  void setPrinter(std::unique_ptr<Printer> p) { env().setPrinter(std::move(p)); }
  void setLauncher(std::unique_ptr<Launcher> l) { env().setLauncher(std::move(l)); }

  // The idle procedure, called about every `intervalSeconds` while a screen
  // waits for a key. Armed once; holds for the rest of the run.
  void setIdle(std::function<void()> procedure, int intervalSeconds);
  void runIdle();  // calls it now if armed (drawing the status line at once)
  // Work of the screen that waits, run after the idle procedure each time it
  // runs, until it is set to null (ScreenIdle below sets and ends it). A wait
  // of that work, which runs the idle procedure in turn, does not start it
  // again.
  void setScreenIdle(std::function<void()> work) { screenIdle_ = std::move(work); }
  void runIdleIfDue();  // calls it if its time has come (during a long wait)

  // Shows the screen and waits for a key, calling the idle procedure on time.
  // F1 opens the help of the screen's key strip and is never handed on; the
  // wait goes on when the help closes.
  int readKey();
  bool keyWaiting();
  // The wait of a "Press any key" notice: any key ends it, F1 included.
  int waitAnyKey();
  int lastKey() const { return lastKey_; }

  // The key strips alive, innermost last (KeyStrip registers itself).
  void pushKeyStrip(const KeyStrip* strip);
  void popKeyStrip(const KeyStrip* strip);
  const KeyStrip* keyStrip() const { return strips_.empty() ? nullptr : strips_.back(); }
  // Runs `work` (which must not touch the screen) on a worker thread while
  // the status line goes on ticking; returns when it is done. For platform
  // calls that may wait for seconds, such as asking a print server.
  void whileTicking(const std::function<void()>& work);
  void present();  // shows the screen now
  void beep();

  [[noreturn]] void restart(const std::string& procedure = "");
  // Ends the program with `message`; its prompt says that a key ends it.
  [[noreturn]] void stop(const std::string& message);
  // The stop service for a failure met while the screen holds the desk's
  // work: one that may pass (Status::mayPass: a server restarting or away, a
  // full disk, a file held too long) is shown with a prompt that the work is
  // kept and `retryKey` tries again, and returns after a key, so the caller
  // goes back to its screen with everything as typed. Any other failure ends
  // the program as stop() does.
  void stopUnlessPassing(const Status& failure, const std::string& retryKey);
  // Chains to a program of the suite; returns only when it cannot be started,
  // after showing why on the message line.
  void chain(const std::string& program);
  // Runs a batch file through the shell with the terminal handed over, then
  // takes the terminal back. Returns false (message shown) when it cannot run.
  bool run(const std::string& batchFile);

  // Bytes of memory available to the program.
  int64_t freeMemory() { return env().freeMemory(); }

  // Shows a one-line message on row 24 (yellow on black) until the next key.
  void message(const std::string& text);
  // Shows `text` as message() does, without its prompt and without waiting:
  // it stays until the window returned is let go, and takes no key.
  std::unique_ptr<Window> notice(const std::string& text);

  // Back to a fresh state with the given services (tests, restart).
  void reset();

 private:
  Runtime();
  void runScreenIdle();
  int nextKey();
  Screen screen_;
  std::function<void()> idle_;
  std::function<void()> screenIdle_;
  bool inScreenIdle_ = false;
  int idleIntervalMs_ = 1000;
  int64_t lastIdleMs_ = 0;
  int lastKey_ = 0;
  std::vector<const KeyStrip*> strips_;
};

// The idle work of one screen while the object lives (its key wait).
class ScreenIdle {
 public:
  explicit ScreenIdle(std::function<void()> work);
  ~ScreenIdle();
  ScreenIdle(const ScreenIdle&) = delete;
  ScreenIdle& operator=(const ScreenIdle&) = delete;
};

inline Runtime& rt() { return Runtime::get(); }
inline Screen& scr() { return Runtime::get().screen(); }

}  // namespace vek
