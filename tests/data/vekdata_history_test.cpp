// vekdata and the book's history: `history` lists a day's changes as the
// front desk reads them, `export` leaves them out unless asked, and `check`
// says when the history and the days disagree, quoting no patient.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "data/data_files.h"
#include "data/day_history.h"
#include "data/record_csv.h"
#include "runtime/base/date.h"
#include "runtime/posix/system_clock.h"
#include "runtime/screen/runtime.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "support/desk_setting.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/vekdata_tool.h"

namespace vek {
namespace {

// The booked day, a Tuesday. It differs from the clock's day, July 1, so the date of a day and the
// date of its change cannot be confused in the output.
int32_t theDay() { return dateOf(7, 3, 1990); }

// SetUp books the day inside this process through APPOINTS_DAT and closes the file; the tests then
// read the same directory by running the tool as a program of its own.
class VekdataHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built beside the tests";
    rt().env().setStoreFactory(nullptr);
    auto clock = std::make_unique<FakeClock>();
    // The environment takes ownership of the clock, so a plain pointer is kept to move the time
    // between saves. It is valid until TearDown installs another clock.
    clock_ = clock.get();
    clock_->setToday(dateOf(7, 1, 1990));
    rt().env().setClock(std::move(clock));
    currentEnv().setDataDirectory(dir_.path());
    ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
    ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
    // A day from 8:00 in slots of 15 minutes, saved at two desks.
    save("FRONT-1", timeOf(9, 0, 5), {{3, "SMITH BARBARA"}},
         std::string("Dr. Sample out") + std::string(56, ' ') + "after 3 pm.");
    // Slot 3 gets a second text and slot 40 its first, while the notes stay the same and add no
    // entry. With the two changes of the first save that makes the four the history lists. In the
    // notes, 14 letters and 56 blanks make 70 columns, where the listing shows " / ".
    save("FRONT-2", timeOf(9, 5, 30), {{3, "M\x81LLER"}, {40, "LEE ANN"}},
         std::string("Dr. Sample out") + std::string(56, ' ') + "after 3 pm.");
    APPOINTS_DAT.close();
  }
  void TearDown() override {
    APPOINTS_DAT.close();
    // The environment is shared with other tests in this program, so the real clock and the
    // current directory are put back.
    rt().env().setClock(std::make_unique<SystemClock>(currentEnv()));
    currentEnv().setDataDirectory(".");
  }
  void save(const std::string& desk, int32_t time, std::initializer_list<std::pair<int, const char*>> slots,
            const std::string& notes) {
    // Desk and time are set before the write, because the history entries are expected to carry
    // them.
    desk_.set(desk);
    clock_->setTime(time);
    // The day is read and written under one hold, so the copy compared with the new day is the one
    // that is replaced.
    APPOINTS_DAT.hold();
    APPOINTS_DAT.clear();
    // The key has to be in the record before get() looks for it, and after clear().
    APP.DATE = theDay();
    bool exists = APPOINTS_DAT.get(APP_DATE_KEY);
    // A copy of the day as it was, taken before the write. It is handed on only if the day
    // existed; the first save passes null and its texts are listed as changes from "".
    DayCopy stored{APP, std::string(APP_COMMENTS, kAppCommentsSize)};
    DayCopy day{stored.record, notes};
    // Slots not listed in the call end up empty. The second save therefore has to name slot 3
    // again, or it would be a cancellation.
    for (auto& slot : day.record.APPOINTMENT) slot.clear();
    // Slots count from 1 and the array from 0, so slot 40 goes to APPOINTMENT[39].
    for (auto& [i, text] : slots) day.record.APPOINTMENT[i - 1] = text;
    LogoRecord logo{};
    // Slot n begins (n - 1) * 15 minutes after 8:00: slot 3 at 8:30, and slot 40 after 39 * 15 =
    // 585 minutes, at 17:45.
    logo.DAY_START = timeOf(8, 0);
    logo.DAY_INCR = 15;
    int32_t times[kDaySlots];
    slotTimesOf(logo, times);
    ASSERT_TRUE(writeDay(APPOINTS_DAT, &APP, APP_COMMENTS, exists ? &stored : nullptr, day, times));
    APPOINTS_DAT.release();
  }
  ChildRun vekdata(const std::vector<std::string>& args) { return runVekdata(dir_.path(), args); }

  TempDir dir_;
  DeskSetting desk_;
  FakeClock* clock_ = nullptr;
};

TEST_F(VekdataHistoryTest, HistoryListsTheChangesOfADayInTheOrderOfTheSaves) {
  ChildRun all = vekdata({"history", "1990-07-03"});
  ASSERT_EQ(all.code, 0) << all.err;
  // Saves come in order of time, and within a save the slots come before the notes. The stored
  // byte 0x81 is printed as the UTF-8 letter.
  EXPECT_EQ(all.out,
            "Tuesday Jul  3,1990: 4 changes\n"
            "1990-07-01 09:00:05  FRONT-1  slot  3  8:30  \"\" \u2192 \"SMITH BARBARA\"\n"
            "1990-07-01 09:00:05  FRONT-1  notes          \"\" \u2192 \"Dr. Sample out / after 3 pm.\"\n"
            "1990-07-01 09:05:30  FRONT-2  slot  3  8:30  \"SMITH BARBARA\" \u2192 \"M\xC3\xBCLLER\"\n"
            "1990-07-01 09:05:30  FRONT-2  slot 40 17:45  \"\" \u2192 \"LEE ANN\"\n");
  EXPECT_EQ(vekdata({"history", "1990-07-03", "--slot", "40"}).out,
            "Tuesday Jul  3,1990: 1 change\n"
            "1990-07-01 09:05:30  FRONT-2  slot 40 17:45  \"\" \u2192 \"LEE ANN\"\n");
  // Here the option stands before the date, which must work as well. Lines of the notes do not
  // contain the word "slot".
  EXPECT_EQ(vekdata({"history", "--slot", "notes", "1990-07-03"}).out.find("slot"), std::string::npos);
  EXPECT_EQ(vekdata({"history", "1990-07-04"}).out, "Wednesday Jul  4,1990: no changes kept.\n");

  // In turn: no date, a day February does not have, a slot past the 40 of a day, and an option
  // without its value. Each must fail with nothing on standard output.
  const std::vector<std::string> refused[] = {{"history"}, {"history", "1990-02-30"},
                                              {"history", "1990-07-03", "--slot", "41"},
                                              {"history", "1990-07-03", "--slot"}};
  for (const auto& args : refused) {
    ChildRun run = vekdata(args);
    EXPECT_EQ(run.code, 1) << args.back();
    EXPECT_TRUE(run.out.empty()) << args.back();
  }
}

TEST_F(VekdataHistoryTest, ExportLeavesTheHistoryOutUnlessAsked) {
  ChildRun days = vekdata({"export", "APPOINTS.DAT"});
  ASSERT_EQ(days.code, 0) << days.err;
  EXPECT_EQ(days.out.substr(0, days.out.find("\r\n") + 2), csvLine(csvColumns(dailyLayout())));
  // The second save replaced this name, so it could come from nowhere but the history.
  EXPECT_EQ(days.out.find("SMITH"), std::string::npos) << "an earlier text of the day is not in its export";

  ChildRun history = vekdata({"export", "--history"});
  ASSERT_EQ(history.code, 0) << history.err;
  // Unlike the listing, the CSV keeps the blanks inside the notes as stored, and leaves slot and
  // time empty for them.
  EXPECT_EQ(history.out,
            "date,slot,time,changed_at,desk,before,after\r\n"
            "1990-07-03,3,08:30,1990-07-01 09:00:05,FRONT-1,,SMITH BARBARA\r\n"
            "1990-07-03,,,1990-07-01 09:00:05,FRONT-1,,Dr. Sample out" + std::string(56, ' ') + "after 3 pm.\r\n"
            "1990-07-03,3,08:30,1990-07-01 09:05:30,FRONT-2,SMITH BARBARA,M\xC3\xBCLLER\r\n"
            "1990-07-03,40,17:45,1990-07-01 09:05:30,FRONT-2,,LEE ANN\r\n");
}

TEST_F(VekdataHistoryTest, CheckSaysWhereTheHistoryAndTheDayDisagree) {
  EXPECT_EQ(vekdata({"check"}).out, "APPOINTS.DAT: ok\n");
  {
    // The block closes this connection before the tool opens the file.
    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(dir_.file("APPOINTS.DAT"), SQLITE_OPEN_READWRITE, &rc);
    // Removes the newest entry of slot 3, the change from SMITH to the second name. The history of
    // the slot then ends with SMITH while the day holds the other.
    const char* lose = "DELETE FROM vek_history WHERE id = (SELECT max(id) FROM vek_history WHERE slot = 3)";
    ASSERT_EQ(sqlite3_exec(db.get(), lose, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ChildRun check = vekdata({"check"});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.out.find("the history of slot 3 of Jul  3,1990 does not end with what the day holds"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("SMITH"), std::string::npos) << "a check names places, not patients";
  // Just the tail of the name is searched for, so it is found whether the umlaut is written in the
  // code page or in UTF-8.
  EXPECT_EQ(check.out.find("LLER"), std::string::npos) << "a check names places, not patients";
}

}  // namespace
}  // namespace vek
