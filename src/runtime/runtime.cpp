#include "runtime/runtime.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <fstream>
#include <sstream>

#include "runtime/keys.h"
#include "runtime/window.h"

namespace vek {

Runtime& Runtime::get() {
  static Runtime instance;
  return instance;
}

Runtime::Runtime() { reset(); }

void Runtime::reset() {
  screen_ = Screen();
  idle_ = nullptr;
  freeMemorySource_ = nullptr;
  lastIdleMs_ = 0;
  lastKey_ = 0;
  if (!clock_) clock_ = std::make_unique<SystemClock>();
}

void Runtime::setIdle(std::function<void()> procedure, int intervalSeconds) {
  idle_ = std::move(procedure);
  idleIntervalMs_ = std::max(1, intervalSeconds) * 1000;
  lastIdleMs_ = clock_->monotonicMs() - idleIntervalMs_;  // due at once
}

void Runtime::runIdle() {
  if (!idle_) return;
  lastIdleMs_ = clock_->monotonicMs();
  // The idle procedure draws over the screen but must not move the cursor of
  // the field being edited.
  CursorState cursor = screen_.cursor();
  idle_();
  screen_.setCursor(cursor.row, cursor.col);
  if (cursor.visible) screen_.cursorOn(); else screen_.cursorOff();
}

void Runtime::present() {
  if (terminal_) terminal_->present(screen_.cells(), screen_.cursor());
}

int Runtime::readKey() {
  for (;;) {
    int timeout = -1;
    if (idle_) {
      int64_t due = lastIdleMs_ + idleIntervalMs_;
      int64_t now = clock_->monotonicMs();
      if (now >= due) {
        runIdle();
        continue;
      }
      timeout = static_cast<int>(due - now);
    }
    present();
    int key = terminal_->readKey(timeout);
    if (key != kNoKey) {
      lastKey_ = key;
      return key;
    }
  }
}

void Runtime::whileTicking(const std::function<void()>& work) {
  // Checked often enough that the clock on the status line never stalls.
  constexpr auto kTick = std::chrono::milliseconds(50);
  std::future<void> done = std::async(std::launch::async, work);
  while (done.wait_for(kTick) != std::future_status::ready) {
    if (idle_ && clock_->monotonicMs() >= lastIdleMs_ + idleIntervalMs_) {
      runIdle();
      present();
    }
  }
  done.get();
}

bool Runtime::keyWaiting() {
  present();
  return terminal_->keyWaiting();
}

void Runtime::beep() {
  present();
  terminal_->beep();
}

namespace {

// A message and the prompt after it in the 78 columns of the message line; a
// long message is cut so that the prompt always shows.
std::string withPrompt(const std::string& text, const std::string& prompt) {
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
  terminal_->suspend();
  launcher_->chain(program, &error);
  if (error.empty()) throw ProgramEnded{program};
  terminal_->resume();
  message("Cannot start " + program + ": " + error);
}

bool Runtime::run(const std::string& batchFile) {
  present();
  std::string error;
  terminal_->suspend();
  bool ok = launcher_->run(batchFile, &error);
  terminal_->resume();
  if (!ok) message("Cannot run " + batchFile + ": " + error);
  return ok;
}

namespace {

int64_t readNumberFile(const char* path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word == "max") return -1;
  try { return std::stoll(word); } catch (...) { return -1; }
}

}  // namespace

// The memory available to the program: what the kernel says can be had without
// swapping, less any limit of the program's control group or address space.
int64_t Runtime::freeMemory() {
  if (freeMemorySource_) return freeMemorySource_();
  int64_t best = -1;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      std::istringstream in(line.substr(13));
      int64_t kb = 0;
      in >> kb;
      best = kb * 1024;
    }
  }
  int64_t max = readNumberFile("/sys/fs/cgroup/memory.max");
  int64_t current = readNumberFile("/sys/fs/cgroup/memory.current");
  if (max > 0 && current >= 0) {
    int64_t left = std::max<int64_t>(0, max - current);
    best = best < 0 ? left : std::min(best, left);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    int64_t left = static_cast<int64_t>(limit.rlim_cur);
    best = best < 0 ? left : std::min(best, left);
  }
  return std::max<int64_t>(0, best);
}

}  // namespace vek
