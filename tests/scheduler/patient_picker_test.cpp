// The patient picker against the scripted terminal: its window over the
// sheet, paging and scrolling by its key table, type-to-search, dialing, and
// what it hands back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "scheduler/patient_picker.h"
#include "runtime/base/date.h"
#include "runtime/env/env.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "scheduler/patient_picker.h"
#include "scheduler/scheduler_fixture.h"
#include "support/forwarding_store.h"
#include "support/key_help_script.h"
#include "support/patient_reads_go_wrong.h"

namespace vek {
namespace {

// Runs CAL_SEL over a patient file filled by addPatients, with keys and checks queued on the
// terminal before the run. The helpers read the picker's state off the screen: list rows 1 to 8
// are screen rows 9 to 16, and the bar is found by its colour. pick() plays the queue and turns
// patientChosen() and the PAT record into one string to compare. Tests that swap the file's store
// or damage its reads put the ordinary store and an empty file back before the next round.
class PatientPickerTest : public SchedulerFixture {
 protected:
  std::string rowName(int row) const { return clip(text(8 + row, 19, 30)); }
  std::string firstShown() const { return rowName(1); }
  std::string firstNumber() const { return text(9, 19, 3); }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (int row = 1; row <= 8; ++row) n.push_back(rowName(row));
    return n;
  }
  // Returns the bar's list row, or 0 if there is none. It looks at all eight rows even after a
  // hit, so a second bar, or a row coloured only partly, fails the test that called it.
  int barRow() const {
    int found = 0;
    for (int row = 1; row <= 8; ++row)
      if (attrs(8 + row, 18, 64, 0x07)) {
        EXPECT_EQ(found, 0) << "two bars";
        found = row;
      } else {
        EXPECT_TRUE(attrs(8 + row, 18, 64, 0x60)) << "row " << row;
      }
    return found;
  }
  // The typed search text sits in columns 28 to 43 of the heading, sixteen cells with blanks
  // behind it.
  std::string locator() const { return text(7, 28, 16); }
  // Runs the picker and returns the last name it handed back ("" for none).
  std::string pick() {
    // The whole script has to be queued by now. PAT is read only when a patient was chosen, so a
    // record left there by browsing does not count as a choice.
    run(CAL_SEL);
    return patientChosen() ? PAT.LAST.text() + "/" + PAT.FIRST.text() : "";
  }
};

TEST_F(PatientPickerTest, DrawsItsWindowOverTheSheet) {
  addPatients({{"JONES", "MARY", 1, 1, "F", dateOf(3, 5, 1950)}, {"SMITH", "JOHN", 2, 2, "M", 0}});
  scr().fill(Rect{1, 1, 25, 80}, 'x', 0x30);
  term().then([&] {
    EXPECT_EQ(text(6, 17, 49), "\xDA" + std::string(47, '\xC4') + "\xBF");
    EXPECT_EQ(text(8, 17, 49), "\xC6" + std::string(47, '\xCD') + "\xB5");
    EXPECT_EQ(text(17, 17, 49), "\xC0" + std::string(47, '\xC4') + "\xD9");
    for (int row = 7; row <= 16; ++row) {
      if (row == 8) continue;
      EXPECT_EQ(ch(row, 17), 0xB3);
      EXPECT_EQ(ch(row, 65), 0xB3);
    }
    for (int row = 6; row <= 17; ++row) {
      EXPECT_EQ(attr(row, 17), 0x60);
      EXPECT_EQ(attr(row, 65), 0x60);
    }
    EXPECT_EQ(text(7, 18, 47), " Patient:" + std::string(23, ' ') + "Sx  Birth date ");
    EXPECT_TRUE(attrs(7, 18, 64, 0x07));
    // Rows: name, sex, date of birth; the bar on row 1.
    EXPECT_EQ(text(9, 18, 47), " JONES, MARY" + std::string(20, ' ') + "F  Mar  5,1950 ");
    // A birth date of 0 shows as blanks, not as a date.
    EXPECT_EQ(text(10, 18, 47), " SMITH, JOHN" + std::string(20, ' ') + "M" + std::string(14, ' '));
    EXPECT_EQ(barRow(), 1);
    EXPECT_EQ(rowName(3), "");
    // Shadow.
    for (int row = 7; row <= 17; ++row) EXPECT_EQ(ch(row, 66), 0xB0);
    // The shadow is the window's outline moved one row down and one column right, which leaves the
    // cells at row 6, column 66 and row 18, column 17 to the sheet.
    EXPECT_EQ(text(18, 18, 49), std::string(49, '\xB0'));
    EXPECT_TRUE(attrs(18, 18, 66, 0x07));
    EXPECT_EQ(attr(7, 66), 0x07);
    // The sheet shows around it.
    EXPECT_EQ(ch(6, 16), 'x');
    EXPECT_EQ(ch(6, 66), 'x');
    EXPECT_EQ(ch(18, 17), 'x');
    EXPECT_EQ(ch(23, 40), 'x');
    EXPECT_EQ(attr(12, 70), 0x30);
    // Legend, and the status row painted under whatever is on it.
    EXPECT_EQ(text(24, 1, 80), " Enter Select" + std::string(6, ' ') + "\x19 \x18 Scroll" + std::string(6, ' ') +
                                   "F4 Dial Home" + std::string(6, ' ') + "F6 Dial Work" + std::string(6, ' ') +
                                   "F10 Exit" + std::string(1, ' '));
    // These are the first and last cells of each key name, such as 2 and 6 for Enter; the next
    // line takes blanks and the first letters of the labels.
    for (int col : {2, 6, 20, 22, 36, 37, 54, 55, 72, 74}) EXPECT_EQ(attr(24, col), 0x70) << col;
    for (int col : {1, 8, 21, 24, 39, 57, 76, 80}) EXPECT_EQ(attr(24, col), 0x0E) << col;
    EXPECT_EQ(text(25, 1, 80), std::string(80, 'x'));
    EXPECT_TRUE(attrs(25, 1, 80, 0x03));
    EXPECT_FALSE(scr().cursor().visible);
  });
  term().key(kEsc);
  EXPECT_EQ(pick(), "");
  EXPECT_EQ(text(9, 18, 47), std::string(47, 'x'));  // closing puts the sheet back
  EXPECT_TRUE(attrs(24, 1, 80, 0x30));
}

// A step of the key table: the key, then the first patient shown and the bar.
struct Step {
  int key;
  const char* first;
  int bar;
};

class PickerPagingTest : public PatientPickerTest {
 protected:
  // Queues a check behind each key and then runs the picker once, so every step starts from the
  // page and bar the step before it left. The expected values therefore depend on the order of the
  // list.
  void expectSteps(int patients, const std::vector<Step>& steps, std::function<void()> atEnd = nullptr) {
    addPatients(numberedPatients(patients));
    int i = 0;
    for (const Step& s : steps) {
      ++i;
      // The check runs later, inside run(), when the loop is over; the step and its number are
      // captured by value for that reason.
      term().key(s.key).then([this, s, i] {
        EXPECT_EQ(firstNumber(), s.first) << "step " << i;
        EXPECT_EQ(barRow(), s.bar) << "step " << i;
      });
    }
    if (atEnd) term().then(atEnd);
    run(CAL_SEL);
  }
};

TEST_F(PickerPagingTest, FivePatientsOnlyMoveTheBar) {
  // With fewer patients than rows, the page keys take the bar to the last patient, row 5, and not
  // to the empty row 8.
  expectSteps(5, {{kPgDn, "P01", 5},
                  {kPgUp, "P01", 1},
                  {kCtrlPgDn, "P01", 5},
                  {kCtrlPgUp, "P01", 1},
                  {kDown, "P01", 2},
                  {kDown, "P01", 3},
                  {kDown, "P01", 4},
                  {kDown, "P01", 5},
                  {kDown, "P01", 5},
                  {kUp, "P01", 4}},
              [&] {
                EXPECT_EQ(rowName(5), "P05, FIRST05");
                EXPECT_EQ(rowName(6), "");
              });
}

TEST_F(PickerPagingTest, EightPatientsMakeOneFullPage) {
  // The page is exactly full, so Down on row 8 has nothing to scroll to and the bar stays.
  expectSteps(8, {{kDown, "P01", 2}, {kDown, "P01", 3}, {kDown, "P01", 4}, {kDown, "P01", 5},
                  {kDown, "P01", 6}, {kDown, "P01", 7}, {kDown, "P01", 8}, {kDown, "P01", 8},
                  {kPgDn, "P01", 8}, {kUp, "P01", 7},   {kCtrlPgUp, "P01", 1}, {kUp, "P01", 1}});
}

TEST_F(PickerPagingTest, TwentyPatientsPageScrollAndKeepTheLastPageFull) {
  // The last page starts at 20 - 8 + 1 = 13. From P09 a full step would reach P17, with four
  // patients left, so it stops at P13. Page keys keep the bar's row while the page can move, as in
  // P13 to P05 with the bar on 8; once it cannot, the next press takes the bar to the end row.
  expectSteps(20, {
                      {kPgDn, "P09", 1},  {kPgDn, "P13", 1},  // the last page is always full
                      {kPgDn, "P13", 8},  {kPgUp, "P05", 8},  {kPgUp, "P01", 8},  // fewer than 8 before P05
                      {kPgUp, "P01", 1},  {kCtrlPgDn, "P13", 8}, {kCtrlPgDn, "P13", 8},
                      {kCtrlPgUp, "P01", 1}, {kCtrlPgUp, "P01", 1},
                      {kDown, "P01", 2},  {kDown, "P01", 3},  {kDown, "P01", 4},  {kDown, "P01", 5},
                      {kDown, "P01", 6},  {kDown, "P01", 7},  {kDown, "P01", 8},
                      {kDown, "P02", 8},  {kDown, "P03", 8},  // down on row 8 scrolls one line
                      {kUp, "P03", 7},    {kUp, "P03", 6},    {kUp, "P03", 5},    {kUp, "P03", 4},
                      {kUp, "P03", 3},    {kUp, "P03", 2},    {kUp, "P03", 1},
                      {kUp, "P02", 1},    {kUp, "P01", 1},    {kUp, "P01", 1},  // up on row 1 too, to the first
                      {kCtrlPgDn, "P13", 8}, {kDown, "P13", 8},  // nothing after the last
                  },
              [&] { EXPECT_EQ(rowName(8), "P20, FIRST20"); });
}

struct ChoiceCase {
  std::vector<int> keys;
  const char* chosen;
  // The key that ends the run; the cases leave it at Enter unless they try F2.
  int choose = kEnter;
};

class PickerChoiceTest : public PatientPickerTest, public ::testing::WithParamInterface<ChoiceCase> {};

// After every kind of move the patient read back is the one under the bar.
TEST_P(PickerChoiceTest, EnterHandsBackThePatientUnderTheBar) {
  // The file is filled before the run, with 20 patients so that the moves cross page borders and
  // reach the last page.
  addPatients(numberedPatients(20));
  for (int key : GetParam().keys) term().key(key);
  term().key(GetParam().choose);
  EXPECT_EQ(pick(), GetParam().chosen);
}

// Scrolling and paging change which patient a row stands for, and these cases catch a mix-up.
// Eight Downs scroll once and leave row 8 on P09; PgDn and Up scroll back to P08 on row 1. Typing
// P15 puts the bar on row 3 of the last page, so Up gives P14. The F4 between two Downs must not
// move the bar, hence P03.
INSTANTIATE_TEST_SUITE_P(
    Moves, PickerChoiceTest,
    ::testing::Values(ChoiceCase{{}, "P01/FIRST01"}, ChoiceCase{{kPgDn, kDown, kDown, kDown}, "P12/FIRST12"},
                      ChoiceCase{{kCtrlPgDn}, "P20/FIRST20"}, ChoiceCase{{kCtrlPgDn, kUp, kUp}, "P18/FIRST18"},
                      ChoiceCase{{kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown}, "P09/FIRST09"},
                      ChoiceCase{{kPgDn, kUp}, "P08/FIRST08"}, ChoiceCase{{kPgDn, kUp, kDown}, "P09/FIRST09"},
                      ChoiceCase{{kPgDn, kPgDn, kPgUp}, "P05/FIRST05"}, ChoiceCase{{'P', '1'}, "P10/FIRST10"},
                      ChoiceCase{{'P', '1', '5'}, "P15/FIRST15"}, ChoiceCase{{'Z'}, "P20/FIRST20"},
                      ChoiceCase{{'P', '1', '5', kUp}, "P14/FIRST14"}, ChoiceCase{{kDown}, "P02/FIRST02", kF2},
                      ChoiceCase{{kDown, kF4, kDown}, "P03/FIRST03"}));

TEST_F(PatientPickerTest, F2ChoosesLikeEnterAndEscOrF10ChooseNothing) {
  addPatients(numberedPatients(3));
  term().keys({kDown, kF2});
  EXPECT_EQ(pick(), "P02/FIRST02");
  // The run before this one did choose a patient, so the empty result also shows that a new run
  // forgets the old choice.
  term().keys({kDown, kEsc});
  EXPECT_EQ(pick(), "");
  term().keys({kDown, kF10});
  EXPECT_EQ(pick(), "");
}

// Fourteen patients, not in list order. Equal last names are ordered by the two numbers and not by
// first name: MIKE (100, 6), ZED (100, 9), AARON (200, 5). The last page begins with the seventh
// in order, SMITH, ZED.
std::vector<NewPatient> namedPatients() {
  return {{"ADAMS", "A", 1, 1},   {"BROWN", "B", 2, 2},   {"CLARK", "C", 3, 3},  {"SALT", "D", 4, 4},
          {"SMITH", "AARON", 200, 5}, {"SMITH", "ZED", 100, 9}, {"SMITH", "MIKE", 100, 6}, {"SMALL", "E", 7, 7},
          {"SNOW", "F", 8, 8},    {"TAYLOR", "G", 10, 10}, {"TURNER", "H", 11, 11}, {"WHITE", "I", 12, 12},
          {"YOUNG", "J", 13, 13}, {"ZANE", "K", 14, 14}};
}

TEST_F(PatientPickerTest, TypingSearchesOnTheLastName) {
  addPatients(namedPatients());
  // The search goes to the first name at or after the typed text and puts it on row 1 as long as
  // eight patients remain from there on.
  term().type("S").then([&] {
    EXPECT_EQ(locator(), pad("S", 16));
    EXPECT_EQ(firstShown(), "SALT, D");
    EXPECT_EQ(barRow(), 1);
    EXPECT_EQ(scr().cursor().col, 29);
  });
  term().type("M").then([&] {
    EXPECT_EQ(locator(), pad("SM", 16));
    EXPECT_EQ(names(), (std::vector<std::string>{"SMALL, E", "SMITH, MIKE", "SMITH, ZED", "SMITH, AARON", "SNOW, F",
                                                 "TAYLOR, G", "TURNER, H", "WHITE, I"}));
    EXPECT_EQ(barRow(), 1);
  });
  term().type("I").then([&] { EXPECT_EQ(firstShown(), "SMITH, MIKE"); EXPECT_EQ(barRow(), 1); });
  // Backspace searches again with the shorter text, so the page moves back from MIKE to SMALL.
  term().key(kBackspace).then([&] { EXPECT_EQ(locator(), pad("SM", 16)); EXPECT_EQ(firstShown(), "SMALL, E"); });
  term().key(kBackspace).then([&] { EXPECT_EQ(firstShown(), "SALT, D"); });
  // Down has already emptied the locator, so this Backspace finds nothing to remove and the bar
  // stays on row 2.
  term().key(kDown).key(kBackspace).then([&] {
    EXPECT_EQ(locator(), pad("", 16));
    EXPECT_EQ(firstShown(), "SALT, D");  // an empty locator leaves the page where it is
    EXPECT_EQ(barRow(), 2);
  });
  // Beyond the last name: the last page, its last patient under the bar.
  term().type("ZZ").then([&] {
    EXPECT_EQ(firstShown(), "SMITH, ZED");
    EXPECT_EQ(rowName(8), "ZANE, K");
    EXPECT_EQ(barRow(), 8);
  });
  // The locator now holds ZZT, still beyond ZANE, so the bar remains on the last patient.
  term().type("T").then([&] { EXPECT_EQ(barRow(), 8); });
  // On the last page the found patient is highlighted where it lies.
  term().key(kBackspace).key(kBackspace).key(kBackspace).type("TU").then([&] {
    EXPECT_EQ(firstShown(), "SMITH, ZED");
    EXPECT_EQ(barRow(), 5);
  });
  // Any other key empties the locator and leaves the page.
  term().key(kRight).then([&] { EXPECT_EQ(locator(), pad("", 16)); EXPECT_EQ(barRow(), 5); });
  // Right emptied the locator, so AD starts a new search instead of extending TU.
  term().type("AD").key(kEnter);
  EXPECT_EQ(pick(), "ADAMS/A");
}

TEST_F(PatientPickerTest, TheLocatorHoldsSixteenCharacters) {
  addPatients(namedPatients());
  // Sixteen characters fill the field, and the cursor stands one cell behind it: 28 + 16 = 44.
  term().type("WHITEWHITEWHITEW").then([&] {
    EXPECT_EQ(locator(), "WHITEWHITEWHITEW");
    EXPECT_EQ(scr().cursor().col, 44);
  });
  term().type("X").then([&] {
    EXPECT_EQ(locator(), "WHITEWHITEWHITEW");
    // The text sorts after WHITE and before YOUNG, who is thirteenth and so lies on row 7 of the
    // last page.
    EXPECT_EQ(firstShown(), "SMITH, ZED");  // after WHITE: the last page
    EXPECT_EQ(rowName(barRow()), "YOUNG, J");
  });
  // Backspace takes off the final W, which shows that the X was never kept.
  term().key(kBackspace).then([&] { EXPECT_EQ(locator(), pad("WHITEWHITEWHITE", 16)); });
  run(CAL_SEL);
}

TEST_F(PatientPickerTest, DialsHomeOrWorkWhenTheNumberHasThreeDigits) {
  // The last two numbers of each patient are the home and the work number; 0 stands for none.
  addPatients({{"ADAMS", "ANN", 1, 1, "F", 0, 0, 12},
               {"JONES", "MARY", 2, 2, "F", 0, 3125551234, 5550100},
               {"KING", "BOB", 3, 3, "M", 0, 123, 0}});
  std::vector<std::pair<int64_t, std::string>> dialled;
  // Stands in for the dialer and notes the number and name it finds in the globals at the moment
  // of the call. It changes ACTION on purpose, to see the picker put it back.
  ProcedureMap::get().replace("COMM1", [&](const Args&) {
    dialled.push_back({DIAL_PHONE, DIAL_NAME});
    ACTION = 9;  // the picker keeps ACTION as its caller set it
    return Value{};
  });
  ACTION = 2;
  term().key(kF4).key(kF6);  // ADAMS: no home number, a work number of two digits
  term().key(kDown).key(kF4).then([&] {
    EXPECT_EQ(names()[0], "ADAMS, ANN");  // the same page, the bar where it was
    EXPECT_EQ(barRow(), 2);
    EXPECT_EQ(ACTION, 2);
  });
  // JONES's work number is dialed, then KING's home number; 123 is the shortest that counts. KING
  // has no work number, so F6 does nothing and the total stays at three.
  term().key(kF6).key(kDown).key(kF4).key(kF6).key(kEnter);
  EXPECT_EQ(pick(), "KING/BOB");
  EXPECT_EQ(ACTION, 2);
  // The entries below are read by index, so a wrong count has to stop the test here.
  ASSERT_EQ(dialled.size(), 3u);
  EXPECT_EQ(dialled[0], std::make_pair(int64_t{3125551234}, pad("MARY JONES", 29)));
  EXPECT_EQ(dialled[1], std::make_pair(int64_t{5550100}, pad("MARY JONES", 29)));
  EXPECT_EQ(dialled[2], std::make_pair(int64_t{123}, pad("BOB KING", 29)));
}

// A read of the patient under the bar that goes wrong (another patient's
// record, or a failure, as after a cut connection) dials or hands back no
// one, and row 24 says why; the picker stays open.
TEST_F(PatientPickerTest, ADialOrChoiceWhoseReadGoesWrongNamesNoOne) {
  using Fault = PatientReadsGoWrong::Fault;
  struct Case {
    Fault fault;
    const char* reason;
  };
  const Case cases[] = {{Fault::AnotherPatient, "came back for"}, {Fault::Fails, PatientReadsGoWrong::kFailure}};
  for (const Case& c : cases) {
    // Two faults with three keys make six rounds, each with its own file contents and script.
    for (int key : {kF4, kF6, kEnter}) {
      SCOPED_TRACE(std::string(c.reason) + ", key " + std::to_string(key));
      addPatients({{"ADAMS", "ANN", 1, 1, "F", 0, 5550101, 5550111},
                   {"BAKER", "BOB", 2, 2, "M", 0, 5550102, 5550112},
                   {"CLARK", "CY", 3, 3, "M", 0, 5550103, 5550113}});
      // The patients are already written through the ordinary store. The file must be closed and
      // opened again to run on a store from this factory.
      rt().env().setStoreFactory([] { return std::make_unique<PatientReadsGoWrong>(); });
      PATIENT_DAT.close();
      ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
      int dials = 0;
      ProcedureMap::get().replace("COMM1", [&](const Args&) {
        ++dials;
        return Value{};
      });
      std::string shown;
      // Armed only after Down, so that the page and the bar are drawn from good reads and the
      // fault meets the read made for the key under test.
      term().key(kDown).then([&] { PatientReadsGoWrong::arm(c.fault); });
      // The message is copied while it is on screen, and the fault is lifted before the picker
      // reads again to go on.
      term().key(key).then([&] {
        shown = clip(text(23, 1, 80)) + " " + clip(text(24, 1, 80));
        PatientReadsGoWrong::disarm();
      });
      // This Enter only answers the message. The bar is still on BAKER afterwards, and F10 then
      // leaves without a patient.
      term().key(kEnter).then([&] { EXPECT_EQ(rowName(barRow()), "BAKER, BOB"); }).key(kF10);
      EXPECT_EQ(pick(), "");
      EXPECT_EQ(dials, 0);
      EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
      // The fault is shared by all stores of this kind, so it is lifted here too in case the
      // script never got to its own disarm.
      PatientReadsGoWrong::disarm();
      rt().env().setStoreFactory(nullptr);
      PATIENT_DAT.close();
      // The next round adds the same three patients, so it needs an empty file; without this they
      // would be there twice.
      std::filesystem::remove(PATIENT_DAT.path());
      ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
      ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
    }
  }
}

TEST_F(PatientPickerTest, AnEmptyFileShowsItsMessageAndReturns) {
  // A name from earlier use must not pass for a choice; the picker has to blank it even when there
  // is nobody to show.
  PAT.LAST = "LEFTOVER";
  term().then([&] {
    EXPECT_EQ(text(24, 1, 80), centre("No PATIENT in file - Press any key to Continue ...", 80));
    EXPECT_TRUE(attrs(24, 1, 80, 0x8E));
  });
  term().key('x');
  bool returned = false;
  run([&] {
    CAL_SEL();
    // Set only once CAL_SEL has come back, so it shows that the single key was enough to end it.
    returned = true;
  });
  EXPECT_TRUE(returned);
  EXPECT_FALSE(patientChosen());
  EXPECT_TRUE(PAT.LAST.isBlank());
  EXPECT_EQ(term().beeps, 1);
}

// A desk started while the server restarted: PATIENT.DAT did not open then.
// The picker opens it again, and if the server is still away it says so
// rather than that the office has no patients.
TEST_F(PatientPickerTest, APatientFileThatFailedToOpenAtStartIsOpenedAgain) {
  for (bool stillRestarting : {false, true}) {
    SCOPED_TRACE(stillRestarting ? "the server still restarting" : "the server back");
    addPatients({{"JONES", "MARY", 1, 1}});
    rt().env().setStoreFactory([] { return std::make_unique<RestartingServer>(); });
    RestartingServer::restarting = true;
    // The failed open leaves the file closed, as the desk would have it when the picker is called.
    ASSERT_EQ(PATIENT_DAT.open(), kErrIo);
    // In the second round the server is back before the picker runs, so the picker's own open can
    // succeed.
    RestartingServer::restarting = stillRestarting;
    std::string shown, first;
    // One script serves both rounds: it records the message rows and the first list row, and the
    // checks after the run use the one that applies.
    term().then([&] {
      shown = text(23, 1, 80) + text(24, 1, 80);  // a long reason takes row 23 as well
      first = firstShown();
    });
    // F10 answers the message in one round and leaves the list in the other.
    term().key(kF10);
    pick();
    if (stillRestarting) {
      EXPECT_NE(shown.find("the database server at db1 is restarting"), std::string::npos) << shown;
    } else {
      EXPECT_EQ(first, "JONES, MARY") << shown;
    }
    // The flag is static and outlives the store, so it is cleared along with the factory before
    // the file is made anew for the next round.
    RestartingServer::restarting = false;
    rt().env().setStoreFactory(nullptr);
    PATIENT_DAT.close();
    std::filesystem::remove(PATIENT_DAT.path());
    ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  }
}

TEST_F(PatientPickerTest, F1ListsThePickersKeysAndTheSearchGoesOn) {
  addPatients(namedPatients());
  term().type("SM");
  scriptKeyHelp(term(), "Patient picker",
                {kEnter, kF2, kUp, kDown, kPgUp, kPgDn, kCtrlPgUp, kCtrlPgDn, kF4, kF6, kF10, kEsc, kBackspace},
                kEsc, {"F2", "Esc leaves without a patient", "letters search"});
  term().then([&] { EXPECT_EQ(locator(), pad("SM", 16)); });  // F1 did not empty the search
  term().type("I").key(kEnter);
  EXPECT_EQ(pick(), "SMITH/MIKE");
}

}  // namespace
}  // namespace vek
