// QUIT on the main menu: the whole run ends through FINEX and QUIT on a
// cleared grey-on-black screen.
#include <gtest/gtest.h>

#include "data/data_files.h"
#include "frame/procedure_map.h"
#include "frame/program/program.h"
#include "runtime/base/keys.h"
#include "support/screen_fixture.h"

namespace vek {
namespace {

class FinexTest : public ScreenFixture {};

TEST_F(FinexTest, QuitEndsTheRunOnAClearedGreyOnBlackScreen) {
  currentEnv().setOwnerPassword("TESTPASS");
  ASSERT_EQ(LOGO_SET.create(), kErrNone) << LOGO_SET.errorText();
  int quits = 0;
  ProcedureMap::get().replace("QUIT", [&](const Args&) { ++quits; return Value{}; });
  term().keys({kDown, kDown, kRight, kRight, kEnter});
  ProgramOutcome outcome;
  run([&] { outcome = runProgram(); });
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(outcome.endedByQuit);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.error, "");
  for (int r = 1; r <= kRows; ++r) {
    EXPECT_EQ(text(r, 1, 80), std::string(80, ' ')) << r;
    EXPECT_TRUE(attrs(r, 1, 80, 0x07)) << r;
  }
  EXPECT_EQ(scr().colour(), 0x07);
  EXPECT_TRUE(launcher().chained.empty());
}

}  // namespace
}  // namespace vek
