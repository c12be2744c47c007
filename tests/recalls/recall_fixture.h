// A fixture for the recall screens: the screen fixture with a PATIENT.DAT open
// as at start-up, patients and recalls made in a few lines, and recorders in
// place of the procedures the screens call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/data_files.h"
#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "runtime/base/date.h"
#include "runtime/sqlite/sqlite_store.h"
#include "support/forwarding_store.h"
#include "support/screen_fixture.h"

namespace vek {

struct PatientSpec {
  int64_t id = 0;
  std::string first = "JOHN", last = "SMITH";
  int32_t lastAppt = 0;
  std::string sex = "M";
  std::string address = "12 ELM STREET", city = "SPRINGFIELD", state = "IL";
  int32_t zip = 62704, zip4 = 0;
  int64_t phoneHome = 0, phoneWork = 0;
};

// The SQLite store, except that PATIENT.DAT cannot be read by key, as when
// the database server has gone away.
class PatientReadFailingStore : public ForwardingStore {
 public:
  PatientReadFailingStore() : ForwardingStore(std::make_unique<SqliteStore>(currentEnv())) {}
  Status findEqual(int key, const KeyValue& value, StoredRecord* out) override {
    if (layout() == &patientLayout())
      return Status{kErrIo, "Could not read PATIENT.DAT: the database server at db1 cannot be reached."};
    return ForwardingStore::findEqual(key, value, out);
  }
};

class RecallFixture : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    ASSERT_EQ(PATIENT_DAT.create(), kErrNone) << PATIENT_DAT.errorText();
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone) << PATIENT_DAT.errorText();
  }
  void TearDown() override {
    PATIENT_DAT.close();
    RECALLS_DAT.close();
    ScreenFixture::TearDown();
  }

  void addPatients(const std::vector<PatientSpec>& patients) {
    PATIENT_DAT.hold();
    for (const PatientSpec& p : patients) {
      PATIENT_DAT.clear();
      PAT.FIRST = p.first;
      PAT.LAST = p.last;
      PAT.SEX = p.sex;
      PAT.ADDRESS = p.address;
      PAT.CITY = p.city;
      PAT.STATE = p.state;
      PAT.ZIP = p.zip;
      PAT.ZIP4 = p.zip4;
      PAT.LAST_APPT = p.lastAppt;
      ASSERT_TRUE(PAT.PHON_HOME.set(p.phoneHome));
      ASSERT_TRUE(PAT.PHON_WORK.set(p.phoneWork));
      ASSERT_TRUE(PAT.PAT_ID.set(p.id));
      ASSERT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
    }
    PATIENT_DAT.release();
  }

  // Adds recalls to RECALLS.DAT, making it when needed; leaves it as it was.
  void addRecalls(const std::vector<std::pair<int64_t, int32_t>>& recalls) {
    bool wasOpen = RECALLS_DAT.isOpen();
    if (!wasOpen) openRecalls();
    RECALLS_DAT.hold();
    for (auto [id, date] : recalls) {
      RECALLS_DAT.clear();
      ASSERT_TRUE(RCL.PAT_ID.set(id));
      RCL.DATE = date;
      ASSERT_TRUE(RECALLS_DAT.add()) << RECALLS_DAT.errorText();
    }
    RECALLS_DAT.release();
    if (!wasOpen) RECALLS_DAT.close();
  }

  // Every recall in the file, by patient.
  std::vector<std::pair<int64_t, int32_t>> storedRecalls() {
    std::vector<std::pair<int64_t, int32_t>> all;
    bool wasOpen = RECALLS_DAT.isOpen();
    if (!wasOpen && RECALLS_DAT.open() != kErrNone) return all;
    RECALLS_DAT.setOrder(RCL_PAT_KEY);
    while (!RECALLS_DAT.eof() && RECALLS_DAT.next()) all.emplace_back(RCL.PAT_ID, RCL.DATE);
    if (!wasOpen) RECALLS_DAT.close();
    return all;
  }

  // LGR_DAT replaced by one that sets the range.
  void useRange(int32_t from, int32_t to) {
    ProcedureMap::get().replace("LGR_DAT", [from, to](const Args&) {
      FROM_DATE = from;
      TO_DATE = to;
      return Value{};
    });
  }

  // Replaces a procedure by one that notes its name in calls.
  void record(const std::string& name, std::function<void()> also = nullptr) {
    ProcedureMap::get().replace(name, [this, name, also](const Args&) {
      calls.push_back(name);
      if (also) also();
      return name == "PRNREADY" ? Value{int64_t{1}} : Value{};
    });
  }
  std::vector<std::string> calls;

 private:
  void openRecalls() {
    if (RECALLS_DAT.open() == kErrNotFound) {
      ASSERT_EQ(RECALLS_DAT.create(), kErrNone);
      ASSERT_EQ(RECALLS_DAT.open(), kErrNone);
    }
  }
};

}  // namespace vek
