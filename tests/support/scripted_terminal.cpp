/*
 * Plays a queue of keys, timeouts and actions to the program under test. The builder methods
 * append to the queue and return the terminal for chaining, while readKey() and keyWaiting()
 * consume it from the front. present() keeps only the latest screen and cursor, which an action in
 * the script can then examine.
 */
#include "support/scripted_terminal.h"

#include "runtime/base/keys.h"

namespace vek {

ScriptedTerminal& ScriptedTerminal::key(int code) {
  steps_.push_back(code);
  return *this;
}

ScriptedTerminal& ScriptedTerminal::keys(std::initializer_list<int> codes) {
  for (int c : codes) steps_.push_back(c);
  return *this;
}

ScriptedTerminal& ScriptedTerminal::type(const std::string& text) {
  // Going through unsigned char keeps codes above 127 positive: byte 0x82 becomes key 130, not
  // -126 where char is signed.
  for (unsigned char c : text) steps_.push_back(static_cast<int>(c));
  return *this;
}

ScriptedTerminal& ScriptedTerminal::then(std::function<void()> action) {
  steps_.push_back(std::move(action));
  return *this;
}

ScriptedTerminal& ScriptedTerminal::timeout() {
  steps_.push_back(Timeout{});
  return *this;
}

void ScriptedTerminal::present(const CellGrid& cells, const CursorState& cursor) {
  shown_ = cells;
  cursor_ = cursor;
  ++presents;
}

int ScriptedTerminal::readKey(int) {
  for (;;) {
    if (steps_.empty()) throw ScriptEnded{};
    // The step leaves the queue before it is used, so an action that throws is not run again, and
    // one that looks at stepsLeft() does not count itself.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (auto* code = std::get_if<int>(&step)) return *code;
    // A timeout returns at once, without any real waiting; an action returns nothing to the
    // program, so the loop goes on to the next step.
    if (std::holds_alternative<Timeout>(step)) return kNoKey;
    std::get<std::function<void()>>(step)();
  }
}

std::string ScriptedTerminal::leftOver() const {
  int keyCount = 0, checkCount = 0, timeoutCount = 0;
  for (const Step& step : steps_) {
    if (std::holds_alternative<int>(step)) ++keyCount;
    else if (std::holds_alternative<Timeout>(step)) ++timeoutCount;
    else ++checkCount;
  }
  return std::to_string(keyCount) + " keys, " + std::to_string(checkCount) + " checks, " +
         std::to_string(timeoutCount) + " timeouts";
}

bool ScriptedTerminal::keyWaiting() {
  // Actions at the head run first, so a test can stage what a poll sees.
  while (!steps_.empty() && std::holds_alternative<std::function<void()>>(steps_.front())) {
    auto action = std::get<std::function<void()>>(std::move(steps_.front()));
    steps_.pop_front();
    action();
  }
  // A timeout at the head counts as no key and stays queued for readKey(), so polling alone does
  // not get past it.
  return !steps_.empty() && std::holds_alternative<int>(steps_.front());
}

}  // namespace vek
