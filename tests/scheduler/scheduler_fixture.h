// A fixture for the scheduler's screens: the screen fixture plus the data
// files they work on, in the test's own data directory. LOGO.SET holds a day
// of 8:00 with 15-minute slots unless a test sets another; PATIENT.DAT is open
// and empty; APPOINTS.DAT exists and is closed, as the calendar finds it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "data/day_history.h"
#include "support/desk_setting.h"
#include "support/screen_fixture.h"

namespace vek {

struct NewPatient {
  std::string last;
  std::string first;
  int64_t acct = 0;
  int64_t id = 0;
  std::string sex = "F";
  int32_t dob = 0;
  int64_t home = 0;
  int64_t work = 0;
};

// A day as stored in APPOINTS.DAT.
struct StoredDay {
  DailyRecord record;
  std::string notes;
  std::string slot(int i) const { return record.APPOINTMENT[i - 1].text(); }
};

class SchedulerFixture : public ScreenFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Rewrites record 1 of LOGO.SET.
  void setDay(int32_t start, int32_t minutes);
  void addPatients(const std::vector<NewPatient>& patients);
  // Stores a day directly, as another program would.
  void storeDay(int32_t date, const std::vector<std::pair<int, std::string>>& slots, int am, int pm,
                const std::string& notes = "");
  // The days stored for a date, read through a file of their own so the
  // global buffers stay as the procedures left them.
  // Another desk rewrites the stored day of `date`, through a file handle of
  // its own, while a procedure runs.
  void otherDeskChanges(int32_t date, const std::function<void(DailyRecord&, char* notes)>& change);
  std::vector<StoredDay> storedDays(int32_t date);
  std::optional<StoredDay> storedDay(int32_t date);
  int64_t storedDayCount();
  // The history of a date as stored, in the order of the saves.
  std::vector<HistoryEntry> storedHistory(int32_t date);
  // Saves a day as another desk's sheet would (with its history): `change`
  // edits the day as stored, at the desk `desk`.
  void otherDeskSaves(int32_t date, const std::string& desk, const std::function<void(DayCopy&)>& change);
  void openAppointments();
  // The desk the program's saves are made at (the setting VEK_DESK).
  void setDesk(const std::string& desk) { desk_->set(desk); }

 private:
  std::unique_ptr<DeskSetting> desk_;
};

// Patients "P01" ... with account and id equal to their number, in name order.
std::vector<NewPatient> numberedPatients(int count);

}  // namespace vek
