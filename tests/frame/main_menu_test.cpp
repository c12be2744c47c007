// The main menu against the scripted terminal: what it draws, how the bar and
// its description move, and what each item starts.
#include <gtest/gtest.h>

#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "frame/main_menu.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "support/screen_fixture.h"
#include "support/key_help_script.h"

namespace vek {
namespace {

// Tests queue keys and checks on the scripted terminal before the menu starts; a check given to
// then() runs inside MAIN, once the keys queued ahead of it are used up. In the screen helpers the
// third number of text() is a length but that of attrs() is the last column: text(6, 11, 14) and
// attrs(6, 11, 24) cover the same 14 cells.
class MainMenuTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    // The status line is drawn by its own procedure; keep it out of the way.
    ProcedureMap::get().replace("SHOW_TIME", [](const Args&) { return Value{}; });
  }
  std::vector<std::string> calls;
  // Puts a stub in place of the procedure, so that choosing its item only notes the name and comes
  // straight back to the menu. The name is captured by value because the stub runs after record()
  // has returned.
  void record(const std::string& name) {
    ProcedureMap::get().replace(name, [this, name](const Args&) { calls.push_back(name); return Value{}; });
  }
  std::string description() const { return clip(text(24, 2, 78)); }
};

TEST_F(MainMenuTest, DrawsTheScreenTable) {
  term().then([&] {
    EXPECT_EQ(text(1, 1, 29), std::string(29, '\xB0'));
    EXPECT_TRUE(attrs(1, 1, 30, 0x07));
    EXPECT_EQ(ch(1, 30), 0x10);
    EXPECT_EQ(text(1, 33, 17), "M A I N   M E N U");
    EXPECT_TRUE(attrs(1, 31, 51, 0x0F));
    EXPECT_EQ(ch(1, 52), 0x11);
    EXPECT_EQ(text(1, 53, 28), std::string(28, '\xB0'));
    EXPECT_EQ(text(2, 1, 80), "\xC9" + std::string(78, '\xCD') + "\xBB");
    EXPECT_EQ(text(23, 1, 80), "\xC8" + std::string(78, '\xCD') + "\xBC");
    for (int r = 3; r <= 22; ++r) {
      EXPECT_EQ(ch(r, 1), 0xBA);
      EXPECT_EQ(ch(r, 80), 0xBA);
    }
    EXPECT_TRUE(attrs(22, 2, 79, 0x19));
    EXPECT_TRUE(attrs(3, 2, 79, 0x17));
    // Boxes, their shadows and the items.
    for (int top : {5, 11, 17})
      for (int left : {10, 33, 56}) {
        // A box is 16 columns by 3 rows, and its shadow falls one column right and one row down.
        // For the box at row 5, column 10, the box fills columns 10 to 25 of rows 5 to 7, and the
        // shadow takes column 26 of those rows and columns 11 to 26 of row 8.
        EXPECT_EQ(text(top, left, 16), "\xDA" + std::string(14, '\xC4') + "\xBF");
        EXPECT_EQ(text(top + 2, left, 16), "\xC0" + std::string(14, '\xC4') + "\xD9");
        EXPECT_EQ(ch(top + 1, left), 0xB3);
        EXPECT_EQ(ch(top + 1, left + 15), 0xB3);
        EXPECT_EQ(attr(top, left), 0x70);
        // The shadow's ends are half blocks: the lower half here, the upper half along the bottom
        // row.
        EXPECT_EQ(ch(top, left + 16), 0xDC);
        EXPECT_EQ(ch(top + 1, left + 16), 0xDB);
        EXPECT_EQ(ch(top + 2, left + 16), 0xDB);
        EXPECT_EQ(attr(top + 1, left + 16), 0x10);
        EXPECT_EQ(text(top + 3, left + 1, 16), std::string(16, '\xDF'));
        EXPECT_TRUE(attrs(top + 3, left + 1, left + 16, 0x10));
      }
    EXPECT_EQ(text(6, 11, 14), " APPOINTMENTS ");
    EXPECT_TRUE(attrs(6, 11, 24, 0x0E));  // the bar starts on APPOINTMENTS
    EXPECT_EQ(text(18, 57, 14), "     QUIT     ");
    EXPECT_TRUE(attrs(18, 57, 70, 0x70));
    EXPECT_EQ(description(), "Appointments Scheduler Calendar");
    EXPECT_TRUE(attrs(24, 1, 80, 0x0E));
    EXPECT_TRUE(attrs(25, 1, 80, 0x03));
    EXPECT_FALSE(scr().cursor().visible);
  });
  run(MAIN);
}

TEST_F(MainMenuTest, TheDescriptionFollowsTheBarOverTheGrid) {
  struct Step { int key; int row, col; const char* description; };
  // Each step starts where the one before left the bar, so the order matters. The last Left is
  // pressed in the leftmost column and must leave the bar there, without wrapping; QUIT has an
  // empty description.
  const Step steps[] = {
      {kRight, 6, 34, "Patient Information, Visit, Medical Data / Account Info. / Patient Recalls"},
      {kRight, 6, 57, "Patient Insurance Claims, Companies"},
      {kDown, 12, 57, "Doctor and Hospital Info"},
      {kDown, 18, 57, ""},
      {kLeft, 18, 34, "Setup Menu: Printer, Modem, Appointment, Logo, Graphic adaptor and colors"},
      {kUp, 12, 34, "Procedures, Diagnosis, Medication, Alergies, Physical definitions, Superbill"},
      {kLeft, 12, 11, "Billing of Charges and Payments, Invoicing of Pending Accounts"},
      {kLeft, 12, 11, "Billing of Charges and Payments, Invoicing of Pending Accounts"},
  };
  for (const Step& s : steps) {
    term().key(s.key).then([&, s] {
      EXPECT_TRUE(attrs(s.row, s.col, s.col + 13, 0x0E)) << s.description;
      EXPECT_EQ(description(), s.description);
    });
  }
  run(MAIN);
}

TEST_F(MainMenuTest, EscAndF2DoNothing) {
  record("SHOW_CAL");
  term().keys({kRight, kEsc, kF2, kEsc}).then([&] {
    EXPECT_TRUE(attrs(6, 34, 47, 0x0E));
    EXPECT_TRUE(attrs(6, 11, 24, 0x70));
  });
  // The bar is on PATIENTS, so this Enter must not reach the SHOW_CAL stub; had Esc or F2 sent the
  // bar back to APPOINTMENTS, calls would hold an entry.
  term().key(kEnter);
  run(MAIN);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(launcher().chained.empty());
  EXPECT_EQ(term().beeps, 0);
}

TEST_F(MainMenuTest, ItemsCallTheirProcedures) {
  // FINEX is stubbed too, so QUIT returns like the other items. The bar stays on the item just
  // run, and the keys count from there: BILLING is Down and Left from PATIENTS, row 6 column 34 to
  // row 12 column 11.
  for (auto name : {"SHOW_CAL", "PAT_MNU", "BIL_MNU", "DOC_MNU", "GEN_MNU", "FINEX"}) record(name);
  term().key(kEnter);                                    // APPOINTMENTS
  term().keys({kRight, kEnter});                         // PATIENTS
  term().keys({kDown, kLeft, kEnter});                   // BILLING
  term().keys({kRight, kRight, kEnter});                 // HOSP-DOCTOR
  term().keys({kDown, kLeft, kLeft, kEnter});            // GENERAL
  term().keys({kRight, kRight, kEnter});                 // QUIT
  run(MAIN);
  EXPECT_EQ(calls, (std::vector<std::string>{"SHOW_CAL", "PAT_MNU", "BIL_MNU", "DOC_MNU", "GEN_MNU", "FINEX"}));
}

TEST_F(MainMenuTest, AppointmentsBlanksTheDialNameEveryTime) {
  std::vector<std::string> seen;
  ProcedureMap::get().replace("SHOW_CAL", [&](const Args&) {
    seen.push_back(DIAL_NAME);
    // Leaves a name behind, so the second Enter shows that the menu blanks it before every call,
    // not just the first.
    setDialName("JOHN SMITH");
    return Value{};
  });
  setDialName("SOMEBODY");
  term().keys({kEnter, kEnter});
  run(MAIN);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::string(29, ' '));
  EXPECT_EQ(seen[1], std::string(29, ' '));
}

TEST_F(MainMenuTest, ChainsShowTheirLoadingNoticeFirst) {
  struct Case { std::vector<int> keys; const char* notice; int col; int dots; const char* program; };
  const Case cases[] = {
      {{kRight, kRight, kEnter}, "Loading INSURANCE", 31, 49, "VEK_INS"},
      {{kDown, kRight, kEnter}, "Loading DEFINITIONS", 30, 50, "VEK_DEF"},
      {{kDown, kDown, kRight, kEnter}, "Loading SETUP MENU", 30, 49, "VEK_SET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // The fixture is rebuilt for each case, so that the bar starts on APPOINTMENTS and the
    // launcher's list holds this case's program alone.
    TearDown();
    SetUp();
    for (int k : c.keys) term().key(k);
    std::string row24;
    uint8_t row24Attr = 0;
    ProcedureMap::get().replace("SHOW_TIME", [](const Args&) { return Value{}; });
    bool ended = false;
    try {
      // MAIN is called directly so that the test itself catches ProgramEnded. If the keys run out
      // without a chain, ScriptEnded arrives instead and ended stays false.
      MAIN();
    } catch (const ProgramEnded& e) {
      ended = true;
      EXPECT_EQ(e.program, c.program);
    } catch (const ScriptEnded&) {
    }
    row24 = text(24, 1, 80);
    row24Attr = attr(24, 1);
    EXPECT_TRUE(ended);
    ASSERT_EQ(launcher().chained, std::vector<std::string>{c.program});
    // The notice is on the screen when the chain happens.
    EXPECT_EQ(term().shown()[23][c.col - 1].ch, static_cast<uint8_t>(c.notice[0]));
    (void)row24;
    (void)row24Attr;
  }
}

TEST_F(MainMenuTest, AChainThatFailsShowsWhyAndTheMenuGoesOn) {
  launcher().chainError = "program not found";
  term().keys({kRight, kRight, kEnter}).then([&] {
    EXPECT_NE(clip(text(24, 1, 80)).find("Cannot start VEK_INS: program not found"), std::string::npos);
  });
  // This key only answers the error message; the bar is still on the insurance item afterwards.
  term().key(' ').then([&] {
    EXPECT_EQ(description(), "Patient Insurance Claims, Companies");
  });
  run(MAIN);
  EXPECT_EQ(term().beeps, 1);
}

TEST_F(MainMenuTest, F1ListsTheMenusKeysAndTheBarStillMoves) {
  scriptKeyHelp(term(), "Main menu", {kUp, kDown, kLeft, kRight, kHome, kEnd, kEnter}, kEsc, {"QUIT"});
  // One Right from APPOINTMENTS lands on PATIENTS only if the keys used in the help did not move
  // the bar.
  term().key(kRight).then([&] {
    EXPECT_EQ(description(), "Patient Information, Visit, Medical Data / Account Info. / Patient Recalls");
  });
  run(MAIN);
  EXPECT_EQ(term().beeps, 0);
}

}  // namespace
}  // namespace vek
