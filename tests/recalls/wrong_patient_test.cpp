// Labels, letters and dials from the recall list when PATIENT.DAT's reads go
// wrong as they may after a cut connection: each names the patient of its
// recall, or nothing is printed or dialed and row 24 says why.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "recall_fixture.h"
#include "recalls/recall_list.h"
#include "recalls/recall_support.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "support/patient_reads_go_wrong.h"

namespace vek {
namespace {

using Fault = PatientReadsGoWrong::Fault;

class WrongPatientTest : public RecallFixture {
 protected:
  void SetUp() override {
    RecallFixture::SetUp();
    rt().env().setStoreFactory([] { return std::make_unique<PatientReadsGoWrong>(); });
    PATIENT_DAT.close();
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
    useRange(jan1, mar31);
    dialed.clear();
    record("PRNREADY");
    record("COMM1", [this] { dialed = clip(DIAL_NAME) + " " + digits(DIAL_PHONE); });
    // In the list's order of dates: ADAMS, BAKER, CLARK.
    addPatients({{.id = 11, .first = "ANN", .last = "ADAMS", .lastAppt = jan1 + 1, .address = "1 ASH ST",
                  .phoneHome = 5550101, .phoneWork = 5550111},
                 {.id = 12, .first = "BOB", .last = "BAKER", .lastAppt = jan1 + 2, .address = "2 BIRCH ST",
                  .phoneHome = 5550102, .phoneWork = 5550112},
                 {.id = 13, .first = "CY", .last = "CLARK", .lastAppt = jan1 + 3, .address = "3 CEDAR ST",
                  .phoneHome = 5550103, .phoneWork = 5550113}});
    std::ofstream(dataDir() + "/L.TXT", std::ios::binary) << "##@1/##@2\r\n";
  }
  void TearDown() override {
    PatientReadsGoWrong::disarm();
    rt().env().setStoreFactory(nullptr);
    RecallFixture::TearDown();
  }
  // Rows 23 and 24, where a long reason wraps, as one line of single spaces.
  std::string said() const {
    std::string out;
    for (char c : clip(text(23, 1, 80)) + " " + clip(text(24, 1, 80)))
      if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    return out;
  }
  std::string printed() {
    std::string all;
    for (const std::string& job : printer().jobs()) all += job;
    return all;
  }
  const int32_t jan1 = dateOf(1, 1, 1990), mar31 = dateOf(3, 31, 1990);
  std::string dialed;
};

TEST_F(WrongPatientTest, EachNamesThePatientOfItsRecallOrNothingWithTheReason) {
  struct Action {
    const char* name;
    std::function<void(ScriptedTerminal&)> keys;
    std::string rightOutcome;  // printed or dialed for BAKER, the patient on row 2
  };
  const Action actions[] = {
      {"F5 label", [](ScriptedTerminal& t) { t.key(kF5); }, "Mr. BOB BAKER"},
      {"F3 letters", [](ScriptedTerminal& t) { t.key(kF3).key(kEnter).type("L.TXT").key(kEnter); },
       "Mr. ANN ADAMS/1 ASH ST\r\n\f\rMr. BOB BAKER/2 BIRCH ST\r\n\f\rMr. CY CLARK/3 CEDAR ST\r\n\f\r"},
      {"F4 dial home", [](ScriptedTerminal& t) { t.key(kF4); }, "BOB BAKER 5550102"},
      {"F6 dial office", [](ScriptedTerminal& t) { t.key(kF6); }, "BOB BAKER 5550112"},
  };
  struct Case {
    const char* name;
    Fault fault;
    int after;           // reads that still go right
    const char* reason;  // on row 24 when nothing is printed or dialed; null: the right outcome
  };
  const Case cases[] = {
      {"no fault", Fault::None, 0, nullptr},
      {"another patient's record", Fault::AnotherPatient, 0, "came back for"},
      {"a failing read", Fault::Fails, 0, PatientReadsGoWrong::kFailure},
      {"a read failing after one went right", Fault::Fails, 1, PatientReadsGoWrong::kFailure},
  };
  for (const Case& c : cases) {
    for (const Action& a : actions) {
      const bool letters = std::string(a.name) == "F3 letters";
      if (c.after > 0 && !letters) continue;  // only the letters read more than one patient
      SCOPED_TRACE(std::string(c.name) + ", " + a.name);
      TearDown();
      SetUp();
      const bool rightOutcome = !c.reason;
      std::string row24;
      term().key(kDown).then([&] { PatientReadsGoWrong::arm(c.fault, c.after); });
      a.keys(term());
      if (!rightOutcome) {
        term().then([&] {
          row24 = said();
          PatientReadsGoWrong::disarm();
        });
        term().key(kEnter);
      }
      term().key(kF10);
      run(PAT_RCL);
      std::string outcome = std::string(a.name).find("dial") != std::string::npos ? dialed : printed();
      if (rightOutcome) {
        EXPECT_NE(outcome.find(a.rightOutcome), std::string::npos) << outcome;
        if (letters) {
          EXPECT_EQ(outcome, a.rightOutcome);
        }
        continue;
      }
      EXPECT_EQ(outcome, "") << "printed or dialed after a read went wrong";
      EXPECT_TRUE(printer().jobs().empty());
      EXPECT_NE(row24.find(c.reason), std::string::npos) << row24;
    }
  }
}

// What the soak saw: the server restarted as the desk pressed Ctrl-PgUp,
// six Downs and F5 at once; the page drawn after Ctrl-PgUp could not read its
// names and told why. The reason must not take the first Down as its answer:
// the bar would stop a row short, and F5 print the label of the patient above
// the one the desk went to.
TEST_F(WrongPatientTest, AReasonToldByARedrawTakesNoKeyTypedAhead) {
  std::vector<PatientSpec> more;
  for (int i = 4; i <= 8; ++i)
    more.push_back({.id = 10 + i, .first = "P" + std::to_string(i), .last = "LAST" + std::to_string(i),
                    .lastAppt = jan1 + i});
  addPatients(more);  // row 7 (patient 17) after the three of SetUp
  std::string told;
  term().key(kDown).then([] { PatientReadsGoWrong::arm(Fault::Fails); });
  term().key(kCtrlPgUp).then([&] {
    told = said();
    PatientReadsGoWrong::disarm();
  });
  for (int i = 0; i < 6; ++i) term().key(kDown);
  term().key(kF5).key(kF10);
  run(PAT_RCL);
  EXPECT_NE(told.find(PatientReadsGoWrong::kFailure), std::string::npos) << told;
  EXPECT_NE(printed().find("Mr. P7 LAST7"), std::string::npos) << printed();
}

// A read that failed leaves no one in the record buffer: not the patient
// asked for, with the name and address of whoever was read before.
TEST_F(WrongPatientTest, AFailedReadLeavesNoPatientInTheBuffer) {
  for (Fault fault : {Fault::AnotherPatient, Fault::Fails}) {
    ASSERT_TRUE(readPatient(11));
    PatientReadsGoWrong::arm(fault);
    EXPECT_FALSE(readPatient(12));
    EXPECT_TRUE(PATIENT_DAT.storageFailed());
    EXPECT_EQ(PAT.PAT_ID.get(), 0);
    EXPECT_TRUE(PAT.LAST.isBlank());
    EXPECT_TRUE(PAT.ADDRESS.isBlank());
    PatientReadsGoWrong::disarm();
  }
}

}  // namespace
}  // namespace vek
