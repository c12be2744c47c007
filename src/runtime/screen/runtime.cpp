#include "runtime/screen/runtime.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/base/keys.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/message_line.h"
#include "runtime/screen/window.h"

namespace vek {

Runtime& Runtime::get() {
  static Runtime instance;
  return instance;
}

Runtime::Runtime() { reset(); }

void Runtime::reset() {
  screen_ = Screen();
  idle_ = nullptr;
  screenIdle_ = nullptr;
  if (hasCurrentEnv()) env().setFreeMemory(nullptr);
  lastIdleMs_ = 0;
  lastKey_ = 0;
  strips_.clear();
}

void Runtime::setIdle(std::function<void()> procedure, int intervalSeconds) {
  idle_ = std::move(procedure);
  idleIntervalMs_ = std::max(1, intervalSeconds) * 1000;
  lastIdleMs_ = clock().monotonicMs() - idleIntervalMs_;  // due at once
}

void Runtime::runIdle() {
  if (!idle_) return;
  lastIdleMs_ = clock().monotonicMs();
  // The idle procedure draws over the screen but must not move the cursor of
  // the field being edited.
  CursorState cursor = screen_.cursor();
  idle_();
  runScreenIdle();
  screen_.setCursor(cursor.row, cursor.col);
  if (cursor.visible) screen_.cursorOn(); else screen_.cursorOff();
}

void Runtime::runScreenIdle() {
  if (!screenIdle_ || inScreenIdle_) return;
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(inScreenIdle_);
  screenIdle_();
}

ScreenIdle::ScreenIdle(std::function<void()> work) { rt().setScreenIdle(std::move(work)); }
ScreenIdle::~ScreenIdle() { rt().setScreenIdle(nullptr); }

void Runtime::runIdleIfDue() {
  if (idle_ && clock().monotonicMs() >= lastIdleMs_ + idleIntervalMs_) runIdle();
}

void Runtime::present() {
  if (env().hasTerminal()) terminal().present(screen_.cells(), screen_.cursor());
}

int Runtime::nextKey() {
  for (;;) {
    int timeout = -1;
    if (idle_) {
      int64_t due = lastIdleMs_ + idleIntervalMs_;
      int64_t now = clock().monotonicMs();
      if (now >= due) {
        runIdle();
        continue;
      }
      timeout = static_cast<int>(due - now);
    }
    present();
    int key = terminal().readKey(timeout);
    if (key != kNoKey) return key;
  }
}

int Runtime::readKey() {
  for (;;) {
    int key = nextKey();
    if (key == kF1 && !strips_.empty()) {
      strips_.back()->showHelp();
      continue;
    }
    lastKey_ = key;
    return key;
  }
}

int Runtime::waitAnyKey() {
  lastKey_ = nextKey();
  return lastKey_;
}

void Runtime::pushKeyStrip(const KeyStrip* strip) { strips_.push_back(strip); }

// Strips go innermost first; one the runtime was reset under (a test) is simply gone.
void Runtime::popKeyStrip(const KeyStrip* strip) {
  auto at = std::find(strips_.rbegin(), strips_.rend(), strip);
  if (at != strips_.rend()) strips_.erase(std::next(at).base());
}

void Runtime::whileTicking(const std::function<void()>& work) {
  // Checked often enough that the clock on the status line never stalls.
  constexpr auto kTick = std::chrono::milliseconds(50);
  std::future<void> done = std::async(std::launch::async, work);
  while (done.wait_for(kTick) != std::future_status::ready) {
    if (idle_ && clock().monotonicMs() >= lastIdleMs_ + idleIntervalMs_) {
      runIdle();
      present();
    }
  }
  done.get();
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

constexpr std::string_view kKeyPrompts[] = {" - Press any key", " - any key", ""};
// No empty prompt: a reason too long for them gets a line of its own for the
// first, for the desk must know that the program ends.
constexpr std::string_view kEndPrompts[] = {" - Press any key to end the program", " - any key ends the program"};

// A window over the message line showing `text` whole and the longest of
// `prompts` that fits after it. A text too long for the line takes the rows
// above it as well, rather than losing any of its words.
std::unique_ptr<Window> openMessage(const std::string& text,
                                    std::span<const std::string_view> prompts, uint8_t attr) {
  constexpr int kMessageRow = 24;
  const std::vector<std::string> lines = layOutMessage(text, prompts, 78);
  const int rows = std::min(static_cast<int>(lines.size()), kMessageRow);
  const int top = kMessageRow - rows + 1;
  auto window = std::make_unique<Window>(Rect{top, 1, rows, 80}, attr);
  for (int i = 0; i < rows; ++i) window->text(top + i, 2, lines[static_cast<size_t>(i)]);
  return window;
}

}  // namespace

void Runtime::restart(const std::string& procedure) { throw RestartRequest{procedure}; }

void Runtime::stop(const std::string& text) {
  {
    auto line = openMessage(text, kEndPrompts, 0x4F);
    beep();
    waitAnyKey();
  }
  throw StopRequest{text};
}

void Runtime::stopUnlessPassing(const Status& failure, const std::string& retryKey) {
  if (!failure.mayPass()) stop(failure.text);
  const std::string keep[] = {" - press any key, then " + retryKey + " to try again",
                              " - any key, then " + retryKey + " again"};
  const std::string_view prompts[] = {keep[0], keep[1]};
  auto line = openMessage(failure.text, prompts, 0x4F);
  beep();
  waitAnyKey();
}

void Runtime::message(const std::string& text) {
  auto line = openMessage(text, kKeyPrompts, 0x0E);
  beep();
  waitAnyKey();
}

std::unique_ptr<Window> Runtime::notice(const std::string& text) {
  static constexpr std::string_view kNoPrompt[] = {""};
  auto line = openMessage(text, kNoPrompt, 0x0E);
  beep();
  return line;
}

void Runtime::chain(const std::string& program) {
  present();
  terminal().handOver();
  Status s = launcher().chain(program);
  if (s.ok()) throw ProgramEnded{program};
  terminal().resume();
  message("Cannot start " + program + ": " + s.text);
}

bool Runtime::run(const std::string& batchFile) {
  present();
  terminal().handOver();
  Status s = launcher().run(batchFile);
  terminal().resume();
  if (!s.ok()) message("Cannot run " + batchFile + ": " + s.text);
  return s.ok();
}

}  // namespace vek
