/*
 * Builds the data a scheduler test starts from and reads back what was stored. SetUp prepares the
 * screen, the desk name, the shared LOGO.SET and the test's own PATIENT.DAT and APPOINTS.DAT;
 * TearDown closes the per-test files before the screen fixture goes. The helpers that store,
 * change or read days work through a DayFile with its own buffers, so the global appointment
 * record stays as a running procedure left it.
 */
#include "scheduler/scheduler_fixture.h"

#include <cstring>

#include "runtime/base/date.h"
#include "runtime/keyed/keyed_file.h"

namespace vek {

namespace {

// A second handle on APPOINTS.DAT with buffers of its own.
struct DayFile {
  DailyRecord record{};
  char memo[kAppCommentsSize];
  // Declared after record and memo because it is given their addresses; it is also destroyed
  // before them.
  KeyedFile file{dailyLayout(), &record, memo};
  DayFile() { file.openOrCreate(); }
};

// LOGO.SET is owner-protected, and checking the password is slow on purpose,
// so the tests share one LOGO.SET that stays open for the whole program, as it
// does for a whole run of the real one.
class SharedLogo {
 public:
  SharedLogo() : dir_(makeTempDir()) {
    // LOGO.SET is created in a directory that outlives each test, then the running test's own
    // directory is put back so its files land there.
    std::string testDir = currentEnv().dataDirectory();
    currentEnv().setDataDirectory(dir_);
    currentEnv().setOwnerPassword("TESTPASS");
    // A failure is not reported here; the isOpen check in SetUp catches it. The one record added
    // is the record 1 that setDay rewrites.
    if (LOGO_SET.create() == kErrNone && LOGO_SET.open() == kErrNone) {
      LOGO_SET.clear();
      LOGO_SET.add();
    }
    currentEnv().setDataDirectory(testDir);
  }
  ~SharedLogo() {
    LOGO_SET.close();
    removeTree(dir_);
  }

 private:
  std::string dir_;
};

}  // namespace

void SchedulerFixture::SetUp() {
  ScreenFixture::SetUp();
  desk_ = std::make_unique<DeskSetting>("FRONT-1");
  // Constructed by the first SetUp only. Later tests find the file open, so setDay below must
  // reset whatever day the previous test left in it.
  static SharedLogo logo;
  ASSERT_TRUE(LOGO_SET.isOpen()) << LOGO_SET.errorText();
  setDay(timeOf(8, 0), 15);
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone) << PATIENT_DAT.errorText();
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone) << PATIENT_DAT.errorText();
  ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
}

void SchedulerFixture::TearDown() {
  APPOINTS_DAT.close();
  PATIENT_DAT.close();
  desk_.reset();
  ScreenFixture::TearDown();
}

void SchedulerFixture::setDay(int32_t start, int32_t minutes) {
  ASSERT_TRUE(LOGO_SET.getRecord(1)) << LOGO_SET.errorText();
  LOGO.DAY_START = start;
  LOGO.DAY_INCR = minutes;
  ASSERT_TRUE(LOGO_SET.put()) << LOGO_SET.errorText();
  LOGO_SET.clear();  // the sheet must read the record itself
}

void SchedulerFixture::addPatients(const std::vector<NewPatient>& patients) {
  PATIENT_DAT.hold();
  for (const NewPatient& p : patients) {
    PATIENT_DAT.clear();
    PAT.LAST = p.last;
    PAT.FIRST = p.first;
    PAT.SEX = p.sex;
    PAT.DOB = p.dob;
    ASSERT_TRUE(PAT.ACCT_ID.set(p.acct));
    ASSERT_TRUE(PAT.PAT_ID.set(p.id));
    ASSERT_TRUE(PAT.PHON_HOME.set(p.home));
    ASSERT_TRUE(PAT.PHON_WORK.set(p.work));
    ASSERT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
  }
  PATIENT_DAT.release();
  PATIENT_DAT.clear();
}

void SchedulerFixture::storeDay(int32_t date, const std::vector<std::pair<int, std::string>>& slots,
                                int am, int pm, const std::string& notes) {
  DayFile f;
  f.file.clear();
  f.record.DATE = date;
  // Slots count from 1, so slot 3 goes to APPOINTMENT[2]. The number is not checked; callers must
  // pass a valid one.
  for (const auto& [slot, text] : slots) f.record.APPOINTMENT[slot - 1] = text;
  f.record.AM = static_cast<Byte>(am);
  f.record.PM = static_cast<Byte>(pm);
  // Notes longer than the memo are cut at its size, and no terminator is written.
  std::memcpy(f.memo, notes.data(), std::min(notes.size(), sizeof f.memo));
  ASSERT_TRUE(f.file.add()) << f.file.errorText();
}

// The date must already be stored, or the get fails the test. The record is put back directly,
// without writeDay.
void SchedulerFixture::otherDeskChanges(int32_t date, const std::function<void(DailyRecord&, char* notes)>& change) {
  DayFile other;
  other.record.DATE = date;
  ASSERT_TRUE(other.file.get(APP_DATE_KEY)) << other.file.errorText();
  change(other.record, other.memo);
  ASSERT_TRUE(other.file.put()) << other.file.errorText();
}

std::vector<StoredDay> SchedulerFixture::storedDays(int32_t date) {
  DayFile f;
  std::vector<StoredDay> days;
  f.file.clear();
  f.file.setOrder(APP_DATE_KEY);
  // Walks the whole file instead of getting one key, so a date stored twice yields two entries.
  while (f.file.next())
    if (f.record.DATE == date) days.push_back(StoredDay{f.record, std::string(f.memo, sizeof f.memo)});
  return days;
}

std::optional<StoredDay> SchedulerFixture::storedDay(int32_t date) {
  std::vector<StoredDay> days = storedDays(date);
  if (days.empty()) return std::nullopt;
  return days.front();
}

int64_t SchedulerFixture::storedDayCount() {
  DayFile f;
  return f.file.records();
}

std::vector<HistoryEntry> SchedulerFixture::storedHistory(int32_t date) {
  DayFile f;
  std::vector<HistoryEntry> entries;
  EXPECT_TRUE(readDayHistory(f.file, date, -1, &entries)) << f.file.errorText();
  return entries;
}

void SchedulerFixture::otherDeskSaves(int32_t date, const std::string& desk,
                                      const std::function<void(DayCopy&)>& change) {
  std::string ownDesk = desk_->desk();
  desk_->set(desk);
  DayFile f;
  f.file.hold();
  f.file.clear();
  f.record.DATE = date;
  bool exists = f.file.get(APP_DATE_KEY);
  // writeDay compares against the day as read, so the callback edits a second copy. For a date
  // with no record it gets null instead.
  DayCopy stored{f.record, std::string(f.memo, sizeof f.memo)};
  DayCopy day = stored;
  change(day);
  int32_t slotTimes[kDaySlots];
  LOGO_SET.getRecord(1);
  slotTimesOf(LOGO, slotTimes);
  bool written = writeDay(f.file, &f.record, f.memo, exists ? &stored : nullptr, day, slotTimes);
  // Restored before the result is checked, because a failed ASSERT returns at once and would leave
  // the program at the other desk.
  desk_->set(ownDesk);
  ASSERT_TRUE(written) << f.file.errorText();
  f.file.release();
  ASSERT_EQ(f.file.error(), kErrNone) << f.file.errorText();
}

void SchedulerFixture::openAppointments() { ASSERT_EQ(APPOINTS_DAT.open(), kErrNone) << APPOINTS_DAT.errorText(); }

std::vector<NewPatient> numberedPatients(int count) {
  std::vector<NewPatient> patients;
  for (int i = 1; i <= count; ++i) {
    // Padding keeps text order equal to number order up to 99: 9 gives "09", which sorts before
    // "10".
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    patients.push_back(NewPatient{"P" + n, "FIRST" + n, i, i});
  }
  return patients;
}

}  // namespace vek
