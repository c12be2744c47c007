// The four pull-down menus over the main menu: what they draw (and leave
// alone), the keys that close them, and what each item starts.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "frame/procedure_map.h"
#include "frame/main_menu.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "support/screen_fixture.h"
#include "support/key_help_script.h"

namespace vek {
namespace {

// Drives the four sub-menus through the main menu and compares the screen with tables of what each
// should show and start. A test queues keys and checks on term(), and nothing happens until
// runMain() plays them, so whatever a queued check refers to must live until then. open() also
// keeps a copy of the main menu's screen, against which later checks find stray or leftover cells.
// Tests that loop over menus call restart() first, so that each menu begins on a fresh fixture.
// Rows and columns are 1-based, except as indexes into a CellGrid.
struct Instance {
  const char* name;
  std::vector<int> open;  // keys on the main menu that open it
  int boxTop, boxLeft;
  bool solidShadow;
  std::vector<std::string> items;
  std::vector<std::string> descriptions;
};

// The table is static, so references to its entries stay good in queued checks. Each item is
// written at its full width of 14, blanks included, because the tests compare the whole inside of
// the box. Items and descriptions go in pairs, top to bottom, and an empty description means a
// blank message line.
const std::vector<Instance>& instances() {
  static const std::vector<Instance> all = {
      {"GEN_MNU", {kDown, kDown, kEnter}, 17, 10, true,
       {"  Checkbook   ", " Word process.", "    Agenda    ", " Report writer"},
       {"Personal and Office CHECKING", "Word processor", "AGENDA - Personal information", ""}},
      {"PAT_MNU", {kRight, kEnter}, 5, 33, true,
       {"   Patients   ", "   Accounts   ", "   Recalls    "},
       {"Update PATIENT file  -  personal and medical information",
        "Account file update and information, payments, ledger", ""}},
      {"BIL_MNU", {kDown, kEnter}, 11, 10, false,
       {" Billing .... ", " Invoicing .. "},
       {"Bill all pending accounts", "Print billed account invoices"}},
      {"DOC_MNU", {kDown, kRight, kRight, kEnter}, 11, 56, false,
       {" Doctor info  ", "   Hospital   "},
       {"Doctor information, expenses, ledger", "Hospitals Information - used for INSURANCE forms "}},
  };
  return all;
}

// Where two screens differ first ("" when they are the same).
std::string firstDifference(const CellGrid& now, const CellGrid& was) {
  // Goes row by row and stops at the first cell that differs in character or attribute. The
  // message gives 1-based positions, so it can be compared with the coordinates in the tests.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (!(now[r][c] == was[r][c])) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "row %d col %d: %02X/%02X, was %02X/%02X", r + 1, c + 1, now[r][c].ch,
                      now[r][c].attr, was[r][c].ch, was[r][c].attr);
        return buf;
      }
  return "";
}

class SubMenuTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    // Without this the clock on row 25 could change between two copies of the screen and make the
    // comparisons fail. PAT_RCL is replaced too, so that a call leaves row 24 in recalls instead
    // of opening the real list.
    ProcedureMap::get().replace("SHOW_TIME", [](const Args&) { return Value{}; });
    ProcedureMap::get().replace("PAT_RCL", [this](const Args&) {
      recalls.push_back(text(24, 1, 80));
      return Value{};
    });
  }
  // Gives a loop inside one test the fresh fixture that gtest sets up only once per test. It does
  // not clear before or recalls; open() overwrites before, while recalls keeps growing.
  void restart() {
    TearDown();
    SetUp();
  }
  // Runs the main menu until the script ends or a chain ends the program.
  std::string runMain() {
    // A chain comes out of MAIN as ProgramEnded and gives the program's name. The end of the
    // script, or a plain return from MAIN, gives an empty string, so "" means that no program took
    // over.
    try {
      MAIN();
    } catch (const ScriptEnded&) {
    } catch (const ProgramEnded& e) {
      return e.program;
    }
    return "";
  }
  // Opens the sub-menu from the main menu, keeping the screen as it was before.
  void open(const Instance& m) {
    // All keys but the last only move the main menu's bar. The copy is taken after them and before
    // the key that opens the sub-menu, so it has the bar where it will be when the sub-menu
    // closes. The key list must not be empty, since back() needs an element.
    for (size_t i = 0; i + 1 < m.open.size(); ++i) term().key(m.open[i]);
    term().then([this] { before = scr().cells(); });
    term().key(m.open.back());
  }
  // The message line covers columns 2 to 79 with a blank at each end, which leaves 76 columns for
  // the description.
  std::string description() const { return text(24, 3, 76); }

  CellGrid before{};
  std::vector<std::string> recalls;  // row 24 each time PAT_RCL was called
};

TEST_F(SubMenuTest, DrawsItsBoxShadowItemsAndMessageLineAndNothingElse) {
  for (const Instance& m : instances()) {
    SCOPED_TRACE(m.name);
    restart();
    open(m);
    term().then([&] {
      int n = static_cast<int>(m.items.size());
      // The box is 16 wide and has a frame row above and below its items, so the shadow column is
      // boxLeft + 16. For GEN_MNU, with its top at 17, left at 10 and 4 items, bottom is 22 and
      // right is 26.
      int bottom = m.boxTop + n + 1, right = m.boxLeft + 16;
      EXPECT_EQ(text(m.boxTop, m.boxLeft, 16), "\xDA" + std::string(14, '\xC4') + "\xBF");
      EXPECT_EQ(text(bottom, m.boxLeft, 16), "\xC0" + std::string(14, '\xC4') + "\xD9");
      EXPECT_TRUE(attrs(m.boxTop, m.boxLeft, m.boxLeft + 15, 0x30));
      EXPECT_TRUE(attrs(bottom, m.boxLeft, m.boxLeft + 15, 0x30));
      for (int i = 0; i < n; ++i) {
        int row = m.boxTop + 1 + i;
        EXPECT_EQ(ch(row, m.boxLeft), 0xB3);
        EXPECT_EQ(ch(row, m.boxLeft + 15), 0xB3);
        EXPECT_EQ(attr(row, m.boxLeft), 0x30);
        EXPECT_EQ(attr(row, m.boxLeft + 15), 0x30);
        EXPECT_EQ(text(row, m.boxLeft + 1, 14), m.items[i]);
        EXPECT_TRUE(attrs(row, m.boxLeft + 1, m.boxLeft + 14, i == 0 ? 0x0F : 0x30)) << row;
      }
      // The right shadow starts on the second box row.
      EXPECT_EQ(scr().at(m.boxTop, right), before[m.boxTop - 1][right - 1]);
      // A solid shadow is made of full blocks in 0x10, the other kind of blanks in 0x07. The row
      // below the box uses half blocks in both cases.
      for (int r = m.boxTop + 1; r <= bottom; ++r) {
        EXPECT_EQ(ch(r, right), m.solidShadow ? 0xDB : ' ') << r;
        EXPECT_EQ(attr(r, right), m.solidShadow ? 0x10 : 0x07) << r;
      }
      // The lower shadow is moved one column to the right, so it starts at boxLeft + 1 and ends
      // under the right shadow.
      EXPECT_EQ(text(bottom + 1, m.boxLeft + 1, 16), std::string(16, '\xDF'));
      EXPECT_TRUE(attrs(bottom + 1, m.boxLeft + 1, right, 0x10));
      EXPECT_TRUE(attrs(24, 2, 79, 0x0E));
      EXPECT_EQ(text(24, 2, 1), " ");
      EXPECT_EQ(description(), pad(m.descriptions[0], 76));
      EXPECT_FALSE(scr().cursor().visible);
      // Without a background: every other cell is the main menu's.
      Rect box{m.boxTop, m.boxLeft, n + 3, 17};
      // The box with its shadow takes n + 3 rows and 17 columns. Those cells and the message line
      // are left out here, having their own checks above. The ASSERT leaves the check at the first
      // wrong cell instead of reporting hundreds.
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          if (!box.contains(r, c) && !(r == 24 && c >= 2 && c <= 79)) {
            ASSERT_EQ(scr().at(r, c), before[r - 1][c - 1]) << r << "," << c;
          }
    });
    runMain();
  }
}

TEST_F(SubMenuTest, TheDescriptionFollowsTheBar) {
  for (const Instance& m : instances()) {
    SCOPED_TRACE(m.name);
    restart();
    open(m);
    // The check runs later, when the loop has moved on, so i is captured by value. For i = 1 the
    // row boxTop + 2 must be lit and boxTop + 1 back in its normal colour.
    for (size_t i = 1; i < m.items.size(); ++i)
      term().key(kDown).then([&, i] {
        EXPECT_EQ(description(), pad(m.descriptions[i], 76));
        EXPECT_TRUE(attrs(m.boxTop + 1 + static_cast<int>(i), m.boxLeft + 1, m.boxLeft + 14, 0x0F));
        EXPECT_TRUE(attrs(m.boxTop + static_cast<int>(i), m.boxLeft + 1, m.boxLeft + 14, 0x30));
      });
    runMain();
  }
}

TEST_F(SubMenuTest, F10LeftRightAndEscCloseItAndTheMainMenuIsWholeAgain) {
  for (const Instance& m : instances()) {
    for (int close : {kF10, kLeft, kRight, kEsc}) {
      SCOPED_TRACE(std::string(m.name) + " key " + std::to_string(close));
      restart();
      open(m);
      term().key(kDown);  // whatever item is highlighted
      // The main menu waits again: Enter opens the same sub-menu once more.
      int calls = 0;
      // The procedure is replaced only after the sub-menu has closed, so the first opening is the
      // real one and the Enter that follows is counted. One call shows that the main menu has kept
      // its bar on the same item.
      term().key(close).then([&] {
        EXPECT_EQ(firstDifference(scr().cells(), before), "");
        ProcedureMap::get().replace(m.name, [&](const Args&) { ++calls; return Value{}; });
      });
      term().key(kEnter);
      runMain();
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(term().beeps, 0);
    }
  }
}

TEST_F(SubMenuTest, F2PerformsNothing) {
  for (const Instance& m : instances()) {
    SCOPED_TRACE(m.name);
    restart();
    open(m);
    // The bar is moved off the first item, so a menu that redrew itself from the start on F2 would
    // be noticed.
    term().keys({kDown, kF2}).then([&] {
      EXPECT_TRUE(attrs(m.boxTop + 2, m.boxLeft + 1, m.boxLeft + 14, 0x0F));
      EXPECT_EQ(description(), pad(m.descriptions[1], 76));
    });
    EXPECT_EQ(runMain(), "");
    EXPECT_TRUE(launcher().chained.empty());
    EXPECT_TRUE(launcher().ran.empty());
    EXPECT_TRUE(recalls.empty());
  }
}

// Exactly one of chained and ran is set in each entry; the other is null. noticeCol and dotsCol
// are the columns on row 24 where the notice and its three dots begin.
struct Launch {
  const char* menu;
  int item;  // 1-based
  int key;   // the hot key typed
  const char* chained;
  const char* ran;
  const char* notice;
  int noticeCol, dotsCol;
};

// The keys mix capitals and small letters, since a hot key works in either case. Recalls has no
// entry because it calls a procedure and shows no notice; it has its own test.
const Launch kLaunches[] = {
    {"GEN_MNU", 1, 'C', nullptr, "CHKBOOK.BAT", "Loading CHECKBOOK", 30, 49},
    {"GEN_MNU", 2, 'w', nullptr, "WP.BAT", "Loading WORD PROCESSOR", 28, 51},
    {"GEN_MNU", 3, 'A', "VEK_AGD", nullptr, "Loading AGENDA", 32, 47},
    {"GEN_MNU", 4, 'R', nullptr, "RW.BAT", "Loading REPORT WRITER", 29, 51},
    {"PAT_MNU", 1, 'P', "VEK_PAT", nullptr, "Loading PATIENTS", 31, 48},
    {"PAT_MNU", 2, 'a', "VEK_ACC", nullptr, "Loading PATIENT ACCOUNTS", 27, 52},
    {"BIL_MNU", 1, 'B', "VEK_BIL", nullptr, "Loading Pending Accounts", 27, 52},
    {"BIL_MNU", 2, 'I', "VEK_INV", nullptr, "Loading Billed Accounts", 28, 52},
    {"DOC_MNU", 1, 'D', "VEK_DOC", nullptr, "Loading DOCTOR INFORMATION", 26, 53},
    {"DOC_MNU", 2, 'H', "VEK_HOS", nullptr, "Loading HOSPITAL INFO", 29, 51},
};

const Instance& instanceNamed(const std::string& name) {
  for (const Instance& m : instances())
    if (name == m.name) return m;
  // A name missing from the table throws, so a misspelt menu in a test fails there.
  throw std::logic_error(name);
}

// Keeps row 24 as it was when each program or batch file was started.
class NoticeLauncher : public RecordingLauncher {
 public:
  Status chain(const std::string& program) override {
    // The row is taken before the base class acts, so it is kept even if that call ends in an
    // exception.
    rows.push_back(row24());
    return RecordingLauncher::chain(program);
  }
  Status run(const std::string& batchFile) override {
    rows.push_back(row24());
    return RecordingLauncher::run(batchFile);
  }
  std::vector<std::string> rows;

 private:
  static std::string row24() {
    std::string s = scr().text(24, 1, 80);
    // One cell in another colour replaces the text with a message, so comparing rows checks text
    // and colour together.
    for (int c = 1; c <= 80; ++c)
      if (scr().at(24, c).attr != 0x0E) s = "wrong colour at " + std::to_string(c);
    return s;
  }
};

TEST_F(SubMenuTest, HotKeysStartTheirProgramOrBatchFileWithItsNotice) {
  for (const Launch& l : kLaunches) {
    SCOPED_TRACE(l.notice);
    restart();
    auto owned = std::make_unique<NoticeLauncher>();
    // The reference is taken before ownership moves to the runtime, as the test still has to read
    // the records after the run.
    NoticeLauncher& launcher = *owned;
    rt().setLauncher(std::move(owned));
    const Instance& m = instanceNamed(l.menu);
    open(m);
    term().key(l.key);
    if (l.ran) {
      // Back from the batch file: the notice is gone and the sub-menu waits
      // with the bar on the item typed.
      term().then([&] {
        EXPECT_EQ(description(), pad(m.descriptions[l.item - 1], 76));
        EXPECT_TRUE(attrs(m.boxTop + l.item, m.boxLeft + 1, m.boxLeft + 14, 0x0F));
        EXPECT_EQ(term().suspends, 1);
        EXPECT_EQ(term().resumes, 1);
      });
      term().key(kEsc).then([&] { EXPECT_EQ(firstDifference(scr().cells(), before), ""); });
    }
    std::string chained = runMain();
    EXPECT_EQ(chained, l.chained ? l.chained : "");
    EXPECT_EQ(launcher.chained, l.chained ? std::vector<std::string>{l.chained} : std::vector<std::string>{});
    EXPECT_EQ(launcher.ran, l.ran ? std::vector<std::string>{l.ran} : std::vector<std::string>{});
    // For CHECKBOOK, 29 blanks and 17 characters make 46; two more blanks put the dots at column
    // 49. The subtraction is unsigned, so dotsCol must lie beyond the end of the notice.
    std::string expected = std::string(l.noticeCol - 1, ' ') + l.notice;
    expected += std::string(l.dotsCol - 1 - expected.size(), ' ') + "...";
    EXPECT_EQ(launcher.rows, std::vector<std::string>{pad(expected, 80)});
  }
}

TEST_F(SubMenuTest, EnterStartsTheHighlightedItem) {
  open(instanceNamed("DOC_MNU"));
  term().keys({kDown, kEnter});
  EXPECT_EQ(runMain(), "VEK_HOS");
}

TEST_F(SubMenuTest, RecallsCallsTheRecallListWithoutANoticeAndTheMenuGoesOn) {
  const Instance& pat = instanceNamed("PAT_MNU");
  open(pat);
  // Row 8 is the third item of the box that starts on row 5. The bar there and the first item on
  // row 6 show that the sub-menu is still up after the call.
  term().keys({kDown, kDown, kEnter}).then([&] {
    EXPECT_TRUE(attrs(8, 34, 47, 0x0F));
    EXPECT_EQ(text(6, 34, 14), "   Patients   ");
  });
  term().type("r");
  runMain();
  // One call comes from Enter and one from the hot key.
  ASSERT_EQ(recalls.size(), 2u);
  for (const std::string& row : recalls) EXPECT_EQ(row.find("Loading"), std::string::npos);
  EXPECT_TRUE(launcher().chained.empty());
}

TEST_F(SubMenuTest, AProgramOrBatchFileThatCannotStartIsReportedAndTheMenuGoesOn) {
  struct Case { int key; const char* menu; const char* message; };
  const Case cases[] = {
      {'P', "PAT_MNU", "Cannot start VEK_PAT: not found"},
      {'W', "GEN_MNU", "Cannot run WP.BAT: not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    restart();
    // Both errors are set, so the same steps serve the program and the batch file. The first key
    // only dismisses the message; F10 then closes the sub-menu.
    launcher().chainError = "not found";
    launcher().runError = "not found";
    const Instance& m = instanceNamed(c.menu);
    open(m);
    term().key(c.key).then([&] {
      EXPECT_EQ(clip(text(24, 2, 78)), std::string(c.message) + " - Press any key");
    });
    term().key(' ').then([&] {
      EXPECT_EQ(clip(text(24, 1, 80)).find("Loading"), std::string::npos);
      EXPECT_EQ(text(m.boxTop, m.boxLeft, 1), "\xDA");
    });
    term().key(kF10).then([&] { EXPECT_EQ(firstDifference(scr().cells(), before), ""); });
    EXPECT_EQ(runMain(), "");
    EXPECT_EQ(term().beeps, 1);
  }
}

TEST_F(SubMenuTest, F1ListsTheMenusKeysWithItsLettersAndTheBarStillMoves) {
  const std::map<std::string, std::string> titles = {
      {"GEN_MNU", "GENERAL menu"}, {"PAT_MNU", "PATIENTS menu"}, {"BIL_MNU", "BILLING menu"},
      {"DOC_MNU", "HOSP-DOCTOR menu"}};
  for (const Instance& m : instances()) {
    SCOPED_TRACE(m.name);
    restart();
    open(m);
    std::vector<int> keys = {kUp, kDown, kHome, kEnd, kEnter, kF10, kEsc, kLeft, kRight};
    std::vector<std::string> letters;
    for (const std::string& item : m.items) {
      // Each item's letter is the first of its name, and the help names it.
      std::string name = item.substr(item.find_first_not_of(' '));
      name = name.substr(0, name.find(' '));
      keys.push_back(name[0]);
      keys.push_back(std::tolower(name[0]));
      letters.push_back(std::string(1, name[0]) + " " + name);
    }
    // Only the first and last letter lines are passed on for the help text, while keys holds both
    // cases of every letter. The Down that follows must reach the second item, so the help has to
    // leave the bar on the first.
    scriptKeyHelp(term(), titles.at(m.name), keys, kF1, {letters.front(), letters.back()});
    term().key(kDown).then([&] { EXPECT_EQ(description(), pad(m.descriptions[1], 76)); });
    runMain();
  }
}

}  // namespace
}  // namespace vek
