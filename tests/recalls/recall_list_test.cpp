// The recall list against the scripted terminal: the search that marks
// patients, the list of the range, its paging, Del, labels and dialing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "recall_fixture.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "recalls/recall_list.h"
#include "support/key_help_script.h"

namespace vek {
namespace {

// Runs the recall list screen, PAT_RCL, through queued keys and checks, then compares what it
// drew, stored, printed or dialed. A test first fills PATIENT.DAT, and RECALLS.DAT where it
// matters, then queues its script, and only then calls run, which plays it. A check given to then
// sees the screen as the keys queued before it left it; checks after run see the files, the
// printer jobs and the recorded calls. The date range comes from a replaced LGR_DAT, so no test
// has to type one.
constexpr uint8_t kBar = 0x1F;

// Fixes the range at January 1 to March 31, 1990, and puts recorders in place of the procedures
// the list calls, so a test reads in calls what was called and in which order.
class RecallListTest : public RecallFixture {
 protected:
  void SetUp() override {
    RecallFixture::SetUp();
    useRange(jan1, mar31);
    record("PRNREADY");
    record("MAIL_MERGE");
    record("COMM1");
  }
  // Set when the fixture object is made, so they are ready before SetUp passes them to useRange
  // and stay the same when a test calls TearDown and SetUp again.
  const int32_t jan1 = dateOf(1, 1, 1990), mar31 = dateOf(3, 31, 1990);

  // n patients with identifiers 101, 102, ... all due in the range.
  void duePatients(int n) {
    std::vector<PatientSpec> ps;
    // Patient 101 was last seen on January 2, patient 102 on January 3, and so on. The largest n
    // used here, 30, ends at January 31, well inside the range.
    for (int i = 1; i <= n; ++i) ps.push_back({.id = 100 + i, .last = "P" + std::to_string(100 + i), .lastAppt = jan1 + i});
    addPatients(ps);
  }
  // The identifier shown on list row `row`, 0 for a blank row.
  int64_t idOn(int row) const {
    // List row 1 is screen row 7. The field is 13 characters wide and right-aligned; one filled
    // with stars would make stoll throw, so the test of the limits compares the text itself.
    std::string t = clip(text(6 + row, 58, 13));
    return isBlank(t) ? 0 : std::stoll(t);
  }
  // Gives the list row, 1 to 12, whose columns 9 to 72 are in the bar's attribute from end to end,
  // or 0 when no row is. With two such rows it gives the upper one.
  int barRow() const {
    for (int r = 1; r <= 12; ++r)
      if (attrs(6 + r, 9, 72, kBar)) return r;
    return 0;
  }
  // The four columns after "Recalls:", with their leading blanks, so two recalls read as three
  // blanks and a 2.
  std::string count() const { return text(22, 67, 4); }
};

TEST_F(RecallListTest, DrawsTheScreenWithTheRecallsOfTheRange) {
  addPatients({{.id = 7, .first = "MARY", .last = "JONES", .lastAppt = dateOf(2, 5, 1990)},
               {.id = 123456789, .first = "JOHN", .last = "SMITH", .lastAppt = dateOf(1, 9, 1990)}});
  // Only queued here: the checks run inside run below, once the list is drawn and the script gets
  // to them, before F10 is given.
  term().then([&] {
    EXPECT_EQ(text(1, 1, 23), std::string(23, '\xB0'));
    EXPECT_EQ(ch(1, 24), 0x10);
    EXPECT_EQ(text(1, 25, 33), "  P A T I E N T   R E C A L L S  ");
    EXPECT_EQ(ch(1, 58), 0x11);
    EXPECT_EQ(text(1, 59, 22), std::string(22, '\xB0'));
    EXPECT_EQ(text(2, 1, 80), std::string(80, '_'));
    for (int r = 3; r <= 22; ++r) {
      // The side lines carry arrows at rows 7 and 18, the first and last of the twelve list rows.
      uint8_t side = r == 7 ? 0x19 : r == 18 ? 0x18 : 0xB3;
      EXPECT_EQ(ch(r, 1), side) << r;
      EXPECT_EQ(ch(r, 80), side) << r;
    }
    EXPECT_TRUE(attrs(3, 1, 80, 0x17));
    EXPECT_EQ(text(4, 8, 66), "\xDA" + std::string(64, '\xC4') + "\xBF");
    EXPECT_EQ(text(20, 8, 66), "\xC0" + std::string(64, '\xC4') + "\xD9");
    EXPECT_EQ(ch(12, 8), 0xB3);
    EXPECT_EQ(ch(12, 73), 0xB3);
    // The frame covers columns 8 to 73 and rows 4 to 20; its shadow lies one column to the right
    // and one row below.
    EXPECT_EQ(ch(5, 74), 0xDB);
    EXPECT_EQ(ch(20, 74), 0xDB);
    EXPECT_EQ(text(21, 9, 66), std::string(66, '\xDF'));
    EXPECT_EQ(text(5, 10, 62), "_Patient " + std::string(23, '_') + " _Last Appmnt___SS No / ID____");
    EXPECT_EQ(text(6, 10, 62), std::string(32, '\xDC') + " " + std::string(12, '\xDC') + " " + std::string(16, '\xDC'));
    EXPECT_EQ(text(19, 10, 62), std::string(32, '\xDF') + " " + std::string(12, '\xDF') + " " + std::string(16, '\xDF'));
    // Sorted by identifier: JONES (7) before SMITH, although seen later.
    EXPECT_EQ(text(7, 11, 30), pad("JONES, MARY", 30));
    EXPECT_EQ(text(7, 44, 11), "Feb  5,1990");
    EXPECT_EQ(text(7, 58, 13), "            7");
    EXPECT_EQ(text(8, 11, 30), pad("SMITH, JOHN", 30));
    EXPECT_EQ(text(8, 58, 13), "    123456789");
    // With two recalls the third list row is blank, yet its three fields keep their own attribute,
    // apart from the gap between them at column 42.
    EXPECT_EQ(clip(text(9, 9, 64)), "");
    EXPECT_TRUE(attrs(9, 10, 41, 0x30));
    EXPECT_TRUE(attrs(9, 43, 54, 0x30));
    EXPECT_TRUE(attrs(9, 56, 71, 0x30));
    EXPECT_EQ(attr(9, 42), 0x70);
    EXPECT_EQ(barRow(), 1);
    EXPECT_EQ(text(22, 58, 8), "Recalls:");
    EXPECT_EQ(count(), "   2");
    EXPECT_EQ(text(23, 1, 80), std::string(80, '\xDC'));
    EXPECT_EQ(text(24, 1, 80),
              " Del Unmark F3 Print Letter F5 Print Label F4 Dial Home F6 Dial Office F10 Exit ");
    // Pairs of the column where a key's name starts and its length: Del at column 2 is three long,
    // F3 at column 13 is two.
    for (auto [col, n] : {std::pair{2, 3}, {13, 2}, {29, 2}, {44, 2}, {57, 2}, {72, 3}})
      EXPECT_TRUE(attrs(24, col, col + n - 1, 0x70)) << col;
    EXPECT_EQ(attr(24, 6), 0x0E);
    EXPECT_FALSE(scr().cursor().visible);
  });
  term().key(kF10);
  run(PAT_RCL);
}

// Both ends of the range count: patients 2 and 3 sit on them and are marked, while 1 and 4 miss by
// a day and 5 has no last appointment. A recall already stored wins over the last appointment, so
// 6 and 7 keep their dates.
TEST_F(RecallListTest, TheSearchMarksPatientsLastSeenInTheRange) {
  addPatients({{.id = 1, .lastAppt = dateOf(12, 31, 1989)},
               {.id = 2, .lastAppt = jan1},
               {.id = 3, .lastAppt = mar31},
               {.id = 4, .lastAppt = dateOf(4, 1, 1990)},
               {.id = 5, .lastAppt = 0},
               // Marked before with a date outside the range: kept as stored, not listed.
               {.id = 6, .lastAppt = dateOf(2, 1, 1990)},
               // Marked before inside the range: kept with its old date.
               {.id = 7, .lastAppt = dateOf(2, 2, 1990)}});
  // Recall 99 has no record in PATIENT.DAT and a date past the range; the search has to leave it
  // in the file too.
  addRecalls({{6, dateOf(6, 1, 1989)}, {7, dateOf(3, 1, 1990)}, {99, dateOf(5, 5, 1990)}});
  term().then([&] {
    EXPECT_EQ(count(), "   3");
    EXPECT_EQ(idOn(1), 2);
    EXPECT_EQ(idOn(2), 3);
    EXPECT_EQ(idOn(3), 7);
    EXPECT_EQ(text(9, 44, 11), "Mar  1,1990");
    EXPECT_EQ(idOn(4), 0);
  });
  term().key(kF10);
  run(PAT_RCL);
  EXPECT_FALSE(RECALLS_DAT.isOpen());
  // In order of patient, as storedRecalls reads them, since the vectors are compared item by item.
  std::vector<std::pair<int64_t, int32_t>> expected = {
      {2, jan1}, {3, mar31}, {6, dateOf(6, 1, 1989)}, {7, dateOf(3, 1, 1990)}, {99, dateOf(5, 5, 1990)}};
  EXPECT_EQ(storedRecalls(), expected);
  EXPECT_TRUE(PATIENT_DAT.isOpen());  // left open, as at start-up
}

// The second run meets patients whose recalls the first one stored. The count on the screen and
// the size of the file are both checked, as a double could show in either.
TEST_F(RecallListTest, ASecondSearchAddsNothingTwice) {
  duePatients(3);
  term().key(kF10);
  run(PAT_RCL);
  term().then([&] { EXPECT_EQ(count(), "   3"); }).key(kF10);
  run(PAT_RCL);
  EXPECT_EQ(storedRecalls().size(), 3u);
}

TEST_F(RecallListTest, WithoutAPatientFileShowsTheNoticeAndLeavesRecallsAlone) {
  PATIENT_DAT.close();
  // Closing comes first, then the file itself goes, so that the screen finds no PATIENT.DAT at all
  // rather than one that is merely closed.
  std::filesystem::remove(PATIENT_DAT.path());
  ProcedureMap::get().replace("LGR_DAT", [&](const Args&) {
    ADD_FAILURE() << "no range is asked for";
    return Value{};
  });
  term().then([&] {
    // No range was asked for, so the dates are blank: 13 spaces stand for an 11-character date
    // with a space on each side. That puts the dash at column 49, after 19 + 13 + 3 + 13 = 48
    // characters.
    EXPECT_EQ(text(24, 1, 80), " NO RECALLS between" + std::string(13, ' ') + "and" + std::string(13, ' ') +
                                   "- Press any key to continue ... ");
    EXPECT_TRUE(attrs(24, 2, 47, 0x0F));
    EXPECT_EQ(attr(24, 49), 0x0E);
    EXPECT_EQ(term().beeps, 1);
  });
  term().key('x');
  run(PAT_RCL);
  // The screen must give up before it makes RECALLS.DAT, which this test has not made either.
  EXPECT_FALSE(std::filesystem::exists(RECALLS_DAT.path()));
}

// The empty list is first drawn silently; the notice and its beep wait for the next key, and one
// more key then ends the screen.
TEST_F(RecallListTest, AnEmptyListShowsTheRangeOnTheNextKeyAndReturns) {
  addPatients({{.id = 1, .lastAppt = dateOf(5, 1, 1990)}});
  term().then([&] {
    EXPECT_EQ(count(), "   0");
    EXPECT_EQ(term().beeps, 0);
  });
  term().key(kDown).then([&] {
    EXPECT_EQ(text(24, 2, 78), "NO RECALLS between Jan  1,1990 and Mar 31,1990 - Press any key to continue ...");
    EXPECT_EQ(term().beeps, 1);
  });
  term().key(' ');
  run(PAT_RCL);
  // Shows that the space was taken by the notice and that the screen then returned without leaving
  // part of the script unused.
  EXPECT_TRUE(term().scriptDone());
  EXPECT_TRUE(std::filesystem::exists(RECALLS_DAT.path()));  // made when missing

  // F10 and a key the list does not handle: only F10 brings the notice.
  term().keys({'a', kEnter, kF10}).then([&] { EXPECT_EQ(text(24, 2, 10), "NO RECALLS"); }).key(' ');
  run(PAT_RCL);
}

// Paging: keys pressed on a list of n recalls, with the page top and the
// highlighted row after each.
TEST_F(RecallListTest, IdentifiersAtTheLimitsKeepTheirSignOrShowStars) {
  // The field holds 13 characters. Thirteen nines just fit, and so do twelve with a minus sign;
  // thirteen with a sign need 14 and become stars. The list sorts by number, so the most negative
  // comes first.
  addPatients({{.id = 9999999999999, .lastAppt = jan1},
               {.id = -999999999999, .lastAppt = jan1},
               {.id = -9999999999999, .lastAppt = jan1}});
  term().then([&] {
    EXPECT_EQ(text(7, 58, 13), std::string(13, '*'));  // 14 characters with its sign
    EXPECT_EQ(text(8, 58, 13), "-999999999999");
    EXPECT_EQ(text(9, 58, 13), "9999999999999");
    // The two columns after the field stay blank, so the identifier that is too long does not
    // spill over.
    EXPECT_EQ(text(7, 71, 2), "  ");
  });
  term().key(kF10);
  run(PAT_RCL);
}

// Each step gives a key, the identifier then expected on the top row and the row of the bar. A
// page has twelve rows, and the top cannot go beyond the one that still fills the page.
TEST_F(RecallListTest, PagesAndScrollsWithinTheClamps) {
  struct Step { int key; int64_t top; int bar; };
  struct Case { int recalls; std::vector<Step> steps; };
  // With 30 recalls the last top is 30 - 12 + 1 = 19, identifier 119. PgDn goes from 101 to 113,
  // then stops at 119 instead of 125; one more press only moves the bar to row 12. PgUp mirrors
  // this: 107, 101, then the bar to row 1. With 5 recalls PgDn changes nothing, but Ctrl-PgDn
  // still takes the bar to row 5.
  const Case cases[] = {
      {5, {{kPgDn, 101, 1}, {kPgUp, 101, 1}, {kCtrlPgDn, 101, 5}, {kCtrlPgUp, 101, 1},
           {kDown, 101, 2}, {kUp, 101, 1}, {kUp, 101, 1}}},
      {30, {{kPgDn, 113, 1}, {kPgDn, 119, 1}, {kPgDn, 119, 12}, {kPgUp, 107, 12}, {kPgUp, 101, 12},
            {kPgUp, 101, 1}, {kUp, 101, 1}, {kCtrlPgDn, 119, 12}, {kDown, 119, 12}, {kCtrlPgUp, 101, 1}}},
      // Down on the bottom row scrolls one line; Up on the top row scrolls back.
      {14, {{kCtrlPgUp, 101, 1}, {kPgDn, 103, 1}, {kUp, 102, 1}, {kUp, 101, 1}, {kUp, 101, 1}}},
      {13, {{kDown, 101, 2}, {kDown, 101, 3}, {kDown, 101, 4}, {kDown, 101, 5}, {kDown, 101, 6},
            {kDown, 101, 7}, {kDown, 101, 8}, {kDown, 101, 9}, {kDown, 101, 10}, {kDown, 101, 11},
            {kDown, 101, 12}, {kDown, 102, 12}, {kDown, 102, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recalls);
    // One test covers several lists, so the fixture is taken down and set up again to give each
    // case its own files and script.
    TearDown();
    SetUp();
    duePatients(c.recalls);
    for (const Step& s : c.steps) {
      // The step is captured by copy because the check runs in run, after this loop is over.
      term().key(s.key).then([&, s] {
        EXPECT_EQ(idOn(1), s.top) << "key " << std::hex << s.key;
        EXPECT_EQ(barRow(), s.bar) << "key " << std::hex << s.key;
      });
    }
    term().then([&] {
      // A list shorter than a page ends early: with 5 recalls row 5 must show 101 + 5 - 1 = 105.
      int last = std::min(12, c.recalls);
      EXPECT_EQ(idOn(last), idOn(1) + last - 1);  // the page is whole and in order
    });
    term().key(kF10);
    run(PAT_RCL);
  }
}

TEST_F(RecallListTest, DelUnmarksTheHighlightedRecall) {
  duePatients(3);
  // The bar is on 102, so Del takes it out and 103 moves up under the bar, which stays on row 2.
  term().keys({kDown, kDel}).then([&] {
    EXPECT_EQ(count(), "   2");
    EXPECT_EQ(idOn(1), 101);
    EXPECT_EQ(idOn(2), 103);
    EXPECT_EQ(idOn(3), 0);
    EXPECT_EQ(barRow(), 2);
  });
  // Down has no further row to go to, so Del removes 103 from row 2, and only 101 is left.
  term().keys({kDown, kDel}).then([&] { EXPECT_EQ(barRow(), 1); });  // the bar stays on the rows in use
  term().key(kF10);
  run(PAT_RCL);
  std::vector<std::pair<int64_t, int32_t>> left = {{101, jan1 + 1}};
  EXPECT_EQ(storedRecalls(), left);
}

TEST_F(RecallListTest, DelOnTheOnlyRecallLeavesABlankListAndTheNoticeNext) {
  duePatients(1);
  term().key(kDel).then([&] {
    EXPECT_EQ(count(), "   0");
    for (int r = 7; r <= 18; ++r) EXPECT_EQ(clip(text(r, 9, 64)), "") << r;
    // Read while the list still waits for a key: the deletion reaches the file at once, not when
    // the screen ends. storedRecalls leaves an open file open, so it can be called here.
    EXPECT_TRUE(storedRecalls().empty());
  });
  term().key(kPgDn).then([&] { EXPECT_EQ(text(24, 2, 10), "NO RECALLS"); });
  term().key(kEnter);
  run(PAT_RCL);
}

TEST_F(RecallListTest, EscLoadsTheListAgainFromTheFile) {
  // Patient 2 was last seen in June, so the search does not mark her and the list starts with one
  // recall.
  addPatients({{.id = 5, .lastAppt = jan1}, {.id = 2, .first = "ANN", .last = "LEE", .lastAppt = dateOf(6, 1, 1990)}});
  term().then([&] {
    EXPECT_EQ(count(), "   1");
    // Stored behind the screen's back, so the list still shows one recall until Esc reads the file
    // again. Identifier 2 then sorts before 5.
    addRecalls({{2, dateOf(2, 14, 1990)}});  // marked meanwhile by someone else
  });
  term().keys({kDown, kEsc}).then([&] {
    EXPECT_EQ(count(), "   2");
    EXPECT_EQ(text(7, 11, 8), "LEE, ANN");
    EXPECT_EQ(barRow(), 1);
  });
  term().key(kF10);
  run(PAT_RCL);
}

TEST_F(RecallListTest, F5PrintsTheLabelOfTheHighlightedPatientAfterTheCheck) {
  addPatients({{.id = 1, .lastAppt = jan1},
               {.id = 2, .first = "ANN", .last = "LEE", .lastAppt = jan1, .sex = "F", .address = "4 OAK AVE",
                .city = "DOVER", .state = "DE", .zip = 1901, .zip4 = 35}});
  // Replaces the recorder of SetUp by one that also looks at the printer: no job may exist yet
  // when the check is called.
  record("PRNREADY", [&] { EXPECT_TRUE(printer().jobs().empty()); });
  term().keys({kDown, kF5}).then([&] { EXPECT_EQ(barRow(), 2); }).key(kF10);
  run(PAT_RCL);
  EXPECT_EQ(calls, std::vector<std::string>{"PRNREADY"});
  ASSERT_EQ(printer().jobs().size(), 1u);
  EXPECT_EQ(printer().titles(), std::vector<std::string>{"VEK_MNU address label LEE ANN"});
  // The title comes from sex F, and the codes are filled with zeros to five and four digits: 1901
  // and 35 print as 01901-0035. The name is padded to 35 characters, the other two lines to 34.
  EXPECT_EQ(printer().jobs()[0], "\n\r  " + pad("Ms. ANN LEE", 35) + "\n\r  " + pad("4 OAK AVE", 34) + "\n\r  " +
                                     pad("DOVER  DE 01901-0035", 34) + "\n\n\n\r\r");
}

TEST_F(RecallListTest, ARecallWithoutItsPatientShowsNoNameAndPrintsNoLabel) {
  addPatients({{.id = 1, .first = "ANN", .last = "LEE", .lastAppt = jan1}});
  // The date is in the range but patient 2 does not exist, so the row has an identifier and a date
  // to show but no name.
  addRecalls({{2, jan1}});
  term().then([&] {
    EXPECT_EQ(text(7, 11, 8), "LEE, ANN");
    EXPECT_EQ(clip(text(8, 11, 30)), "");
    EXPECT_EQ(idOn(2), 2);
  });
  term().keys({kDown, kF5}).then([&] { EXPECT_NE(text(24, 2, 78).find("not in the PATIENT file"), std::string::npos); });
  // Enter answers the message, and F10 then leaves the list.
  term().keys({kEnter, kF10});
  run(PAT_RCL);
  EXPECT_TRUE(printer().jobs().empty());
  // Not even PRNREADY was called, so the missing patient is noticed before the printer is checked.
  EXPECT_TRUE(calls.empty());
}

TEST_F(RecallListTest, F4AndF6DialNumbersOfAtLeastThreeDigits) {
  struct Case { int key; int64_t home, work; bool dials; int64_t dialed; };
  // F4 takes the home number and F6 the office one, and neither falls back on the other: F4 with
  // home 0 does not dial, though an office number exists. The limit is three digits, so 100 is
  // dialed and 99 is not.
  const Case cases[] = {
      {kF4, 5551234567, 0, true, 5551234567},
      {kF6, 5551234567, 2125550000, true, 2125550000},
      {kF4, 0, 2125550000, false, 0},
      {kF6, 5551234567, 99, false, 99},
      {kF4, 100, 0, true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    TearDown();
    SetUp();
    // SetUp does not empty calls, so the calls of the case before would be counted again.
    calls.clear();
    addPatients({{.id = 1, .first = "MARY ANN", .last = "MCALLISTER-SMYTH", .lastAppt = jan1,
                  .phoneHome = c.home, .phoneWork = c.work}});
    int64_t phoneInCall = -1;
    std::string nameInCall;
    // Copies the number during the call, which shows that it was set before COMM1 started and not
    // just by the time the screen ended.
    record("COMM1", [&] {
      phoneInCall = DIAL_PHONE;
      nameInCall = DIAL_NAME;
    });
    term().keys({c.key, kF10});
    run(PAT_RCL);
    EXPECT_EQ(calls.size(), c.dials ? 1u : 0u);
    // The number and the name are set even when nothing is dialed: the case with 99 leaves 99 here
    // without a call.
    EXPECT_EQ(DIAL_PHONE, c.dialed);
    EXPECT_EQ(DIAL_NAME, "MARY ANN MCALLISTER-SMYTH    ");
    if (c.dials) {
      EXPECT_EQ(phoneInCall, c.dialed);
    }
  }
}

TEST_F(RecallListTest, F3ChecksThePrinterThenMergesAndStaysOnThePage) {
  duePatients(20);
  // With 20 recalls the last top is 20 - 12 + 1 = 9, so PgDn stops at 109 and Down moves the bar
  // to row 2. Both must be the same after the letters.
  term().keys({kPgDn, kDown, kF3}).then([&] {
    EXPECT_EQ(idOn(1), 109);
    EXPECT_EQ(barRow(), 2);
  });
  term().keys({kF2, kF10});
  run(PAT_RCL);
  // The exact list also shows that F2 called none of the recorded procedures.
  EXPECT_EQ(calls, (std::vector<std::string>{"PRNREADY", "MAIL_MERGE"}));
}

TEST_F(RecallListTest, CancelInThePrinterCheckLeavesNoFileOpen) {
  duePatients(2);
  // The restart leaves by an exception, so the screen has to close RECALLS.DAT on that way out as
  // well. The return type is written out because the body returns nothing from which it could be
  // deduced.
  ProcedureMap::get().replace("PRNREADY", [](const Args&) -> Value { rt().restart(); });
  term().key(kF5);
  EXPECT_THROW(run(PAT_RCL), RestartRequest);
  EXPECT_FALSE(RECALLS_DAT.isOpen());
  EXPECT_TRUE(printer().jobs().empty());
}

// Keeps row 24 of every screen presented, to see the search notice.
class MessageLineTerminal : public ScriptedTerminal {
 public:
  // Hands the screen to the scripted terminal first, then adds one entry to rows and one to
  // blinks, so the same index in both means the same screen. Rows and columns count from 0 here:
  // cells[23] is row 24.
  void present(const CellGrid& cells, const CursorState& cursor) override {
    ScriptedTerminal::present(cells, cursor);
    std::string row;
    for (const Cell& c : cells[23]) row.push_back(static_cast<char>(c.ch));
    rows.push_back(row);
    // Samples the first dot of the notice at index 20 and the first of its closing dots at index
    // 58.
    blinks.push_back(cells[23][20].attr == 0x8E && cells[23][58].attr == 0x8E);
  }
  std::vector<std::string> rows;
  std::vector<bool> blinks;
};

TEST_F(RecallListTest, TheSearchNoticeCountsTheFileAsItIsRead) {
  duePatients(4);
  // The script goes to the new terminal, so its key is queued only after the change.
  MessageLineTerminal& t = useTerminal<MessageLineTerminal>();
  t.key(kF10);
  run(PAT_RCL);
  const std::string notice = std::string(20, ' ') + "... Checking PATIENT file for Recalls ...";
  std::vector<std::string> seen;
  for (size_t i = 0; i < t.rows.size(); ++i)
    if (t.rows[i].substr(0, 61) == notice) {
      // The notice fills 61 characters and a blank follows, so the progress starts at index 62;
      // "100% checked" is exactly 12 long.
      seen.push_back(t.rows[i].substr(62, 12));
      EXPECT_TRUE(t.blinks[i]);
    }
  // Four patients make steps of 25 percent. The first notice has no figure yet, and each figure
  // appears on just one screen.
  EXPECT_EQ(seen, (std::vector<std::string>{"            ", " 25% checked", " 50% checked", " 75% checked",
                                            "100% checked"}));
  EXPECT_EQ(t.rows.back().substr(1, 3), "Del");  // gone when the list waits
}

TEST_F(RecallListTest, F1ListsTheListsKeysAndDelStillUnmarks) {
  duePatients(3);
  term().key(kDown);
  // Esc stands here both among the keys the help must list and as the key that closes it.
  scriptKeyHelp(term(), "Recall list",
                {kDel, kF3, kF4, kF5, kF6, kF10, kUp, kDown, kPgUp, kPgDn, kCtrlPgUp, kCtrlPgDn, kEsc}, kEsc,
                {"Esc reads the list again"});
  term().key(kDel).then([&] {  // the help's Esc did not read the list again: the bar is where it was
    EXPECT_EQ(count(), "   2");
    EXPECT_EQ(idOn(2), 103);
  });
  term().key(kF10);
  run(PAT_RCL);
  EXPECT_EQ(storedRecalls().size(), 2u);
}

}  // namespace
}  // namespace vek
