/*
 * Gives each test a reset runtime whose terminal, clock, printer and launcher are test doubles,
 * and checks at the end that the script was read as far as expected. The runtime owns the doubles;
 * the fixture keeps plain pointers to them, which hold only while the runtime keeps those objects.
 */
#include "support/screen_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_file.h"

namespace vek {

void ScreenFixture::SetUp() {
  dir_ = makeTempDir();
  currentEnv().setDataDirectory(dir_);
  Runtime& r = rt();
  r.reset();
  auto term = std::make_unique<ScriptedTerminal>();
  // The pointer is taken before the move, which leaves `term` empty.
  term_ = term.get();
  r.setTerminal(std::move(term));
  auto clock = std::make_unique<FakeClock>();
  clock_ = clock.get();
  clock_->setToday(dateOf(7, 1, 1990));
  clock_->setTime(timeOf(9, 5, 7));
  r.setClock(std::move(clock));
  auto printer = std::make_unique<RecordingPrinter>();
  printer_ = printer.get();
  r.setPrinter(std::move(printer));
  auto launcher = std::make_unique<RecordingLauncher>();
  launcher_ = launcher.get();
  r.setLauncher(std::move(launcher));
  resetGlobals();
  ProcedureMap::get().restoreAll();
}

void ScreenFixture::TearDown() {
  // A fatal failure ends the test early, so unread steps would then be only a consequence of it.
  if (!HasFatalFailure()) {
    EXPECT_EQ(term_->stepsLeft(), stepsLeftExpected_)
        << "the script was not used up (" << term_->leftOver() << " unread)";
  }
  stepsLeftExpected_ = 0;
  ProcedureMap::get().restoreAll();
  rt().setIdle(nullptr, 1);
  removeTree(dir_);
}

void ScreenFixture::run(const std::function<void()>& procedure) {
  try {
    // readKey() throws ScriptEnded once the script is empty, which unwinds the procedure from
    // wherever it waits; other exceptions pass through.
    procedure();
  } catch (const ScriptEnded&) {
  }
}

// Both end columns are included; a range with colFrom above colTo is empty and gives true.
bool ScreenFixture::attrs(int row, int colFrom, int colTo, uint8_t a) const {
  for (int c = colFrom; c <= colTo; ++c)
    if (attr(row, c) != a) return false;
  return true;
}

}  // namespace vek
