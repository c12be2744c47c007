/*
 * Serves a program's key waits, messages and hand-overs through one shared Runtime object.
 * readKey() is the hub: it runs the idle procedure when that is due, presents the screen and
 * sleeps until a key or the next due time. message() and stop() wait through it, so the idle
 * procedure goes on under them. restart(), stop() and a chain() that succeeds leave by throwing,
 * so code after such a call does not run.
 */
#include "runtime/runtime.h"

#include <algorithm>

#include "runtime/keys.h"
#include "runtime/window.h"

namespace vek {

Runtime& Runtime::get() {
  static Runtime instance;
  return instance;
}

Runtime::Runtime() : env_(std::make_unique<Env>()) { reset(); }

void Runtime::reset() {
  screen_ = Screen();
  idle_ = nullptr;
  env_->setFreeMemory(nullptr);
  lastIdleMs_ = 0;
  lastKey_ = 0;
}

void Runtime::setIdle(std::function<void()> procedure, int intervalSeconds) {
  idle_ = std::move(procedure);
  // At least one second, so that a zero interval cannot keep readKey() busy with the procedure
  // alone.
  idleIntervalMs_ = std::max(1, intervalSeconds) * 1000;
  lastIdleMs_ = clock().monotonicMs() - idleIntervalMs_;  // due at once
}

void Runtime::runIdle() {
  if (!idle_) return;
  // Stamped before the call, so the interval runs from start to start.
  lastIdleMs_ = clock().monotonicMs();
  // The idle procedure draws over the screen but must not move the cursor of
  // the field being edited.
  CursorState cursor = screen_.cursor();
  idle_();
  screen_.setCursor(cursor.row, cursor.col);
  if (cursor.visible) screen_.cursorOn(); else screen_.cursorOff();
}

void Runtime::present() {
  if (env_->hasTerminal()) terminal().present(screen_.cells(), screen_.cursor());
}

int Runtime::readKey() {
  for (;;) {
    int timeout = -1;
    if (idle_) {
      int64_t due = lastIdleMs_ + idleIntervalMs_;
      int64_t now = clock().monotonicMs();
      if (now >= due) {
        runIdle();
        continue;
      }
      // With an interval of 5000 ms and 1200 ms gone, the key wait lasts at most 3800 ms.
      timeout = static_cast<int>(due - now);
    }
    present();
    int key = terminal().readKey(timeout);
    if (key != kNoKey) {
      lastKey_ = key;
      return key;
    }
  }
}

bool Runtime::keyWaiting() {
  present();
  return terminal().keyWaiting();
}

void Runtime::beep() {
  present();
  terminal().beep();
}

namespace {

// A message and the prompt after it in the 78 columns of the message line; a
// long message is cut so that the prompt always shows.
std::string withPrompt(const std::string& text, const std::string& prompt) {
  // " - Press any key" takes 16 columns and leaves 62 for the text; the prompt itself must not
  // exceed 78.
  return text.substr(0, 78 - prompt.size()) + prompt;
}

}  // namespace

void Runtime::restart(const std::string& procedure) { throw RestartRequest{procedure}; }

void Runtime::stop(const std::string& text) {
  {
    Window line(Rect{24, 1, 1, 80}, 0x4F);
    line.text(24, 2, withPrompt(text, " - Press any key to end the program"));
    beep();
    readKey();
  }
  throw StopRequest{text};
}

void Runtime::message(const std::string& text) {
  Window line(Rect{24, 1, 1, 80}, 0x0E);
  line.text(24, 2, withPrompt(text, " - Press any key"));
  beep();
  readKey();
}

void Runtime::chain(const std::string& program) {
  present();
  std::string error;
  terminal().suspend();
  launcher().chain(program, &error);
  // An empty error means success, and the terminal then stays suspended; a failure resumes it
  // first so that message() can show.
  if (error.empty()) throw ProgramEnded{program};
  terminal().resume();
  message("Cannot start " + program + ": " + error);
}

bool Runtime::run(const std::string& batchFile) {
  present();
  std::string error;
  terminal().suspend();
  bool ok = launcher().run(batchFile, &error);
  terminal().resume();
  if (!ok) message("Cannot run " + batchFile + ": " + error);
  return ok;
}

}  // namespace vek
