// A terminal for tests: keys come from a script, what is shown is kept as cells.
// A step of the script can also be an action (check the screen, change the
// clock) run when the program asks for the next key. When the script runs out
// the terminal throws ScriptEnded, so a procedure under test can be stopped
// anywhere; steps still unread when a test ends mean that the procedure
// returned before its checks ran (see leftOver()).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <variant>

#include "runtime/env/terminal.h"

namespace vek {

struct ScriptEnded {};

class ScriptedTerminal : public Terminal {
 public:
  ScriptedTerminal& key(int code);
  ScriptedTerminal& keys(std::initializer_list<int> codes);
  ScriptedTerminal& type(const std::string& text);  // printable characters
  ScriptedTerminal& then(std::function<void()> action);
  // A wait that times out: lets the idle procedure run.
  ScriptedTerminal& timeout();

  void present(const CellGrid& cells, const CursorState& cursor) override;
  int readKey(int timeout_ms) override;
  bool keyWaiting() override;
  void beep() override { ++beeps; }
  void suspend() override { ++suspends; }
  void resume() override { ++resumes; }
  void setCursorShape(int start, int end) override { cursorStart = start; cursorEnd = end; }

  const CellGrid& shown() const { return shown_; }
  const CursorState& shownCursor() const { return cursor_; }
  bool scriptDone() const { return steps_.empty(); }
  // The unread steps, as "2 keys, 1 check, 0 timeouts" for a failure message.
  std::string leftOver() const;
  size_t stepsLeft() const { return steps_.size(); }

  int beeps = 0, suspends = 0, resumes = 0, presents = 0;
  int cursorStart = -1, cursorEnd = -1;

 private:
  struct Timeout {};
  using Step = std::variant<int, std::function<void()>, Timeout>;
  std::deque<Step> steps_;
  CellGrid shown_{};
  CursorState cursor_{};
};

}  // namespace vek
