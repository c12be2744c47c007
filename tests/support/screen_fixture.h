// A fixture for screen tests: the runtime with a scripted terminal, a fixed
// clock, a recording printer and launcher, fresh global values, and a
// temporary data directory. A test fails when it ends with script steps
// unread (a check in then() that never ran proves nothing), unless it says
// with expectScriptLeftOver() that the procedure stops before them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "runtime/screen/runtime.h"
#include "support/fake_clock.h"
#include "support/recording_launcher.h"
#include "support/recording_printer.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

namespace vek {

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ScriptedTerminal& term() { return *term_; }
  FakeClock& clock() { return *clock_; }
  RecordingPrinter& printer() { return *printer_; }
  RecordingLauncher& launcher() { return *launcher_; }
  const std::string& dataDir() const { return dir_; }

  // Runs a procedure until it returns or the script runs out.
  void run(const std::function<void()>& procedure);
  // Puts a scripted terminal of the test's own kind in place of the first.
  template <typename T>
  T& useTerminal() {
    auto owned = std::make_unique<T>();
    T& terminal = *owned;
    term_ = &terminal;
    rt().setTerminal(std::move(owned));
    return terminal;
  }
  // The procedure stops on purpose with this many steps of the script unread.
  void expectScriptLeftOver(size_t steps) { stepsLeftExpected_ = steps; }

  // The screen as the procedures left it (code page 437 bytes and attributes).
  std::string text(int row, int col, int count) const { return scr().text(row, col, count); }
  uint8_t ch(int row, int col) const { return scr().at(row, col).ch; }
  uint8_t attr(int row, int col) const { return scr().at(row, col).attr; }
  // True when every cell of the range has this attribute.
  bool attrs(int row, int colFrom, int colTo, uint8_t attr) const;

 private:
  ScriptedTerminal* term_ = nullptr;
  FakeClock* clock_ = nullptr;
  RecordingPrinter* printer_ = nullptr;
  RecordingLauncher* launcher_ = nullptr;
  std::string dir_;
  size_t stepsLeftExpected_ = 0;
};

}  // namespace vek
