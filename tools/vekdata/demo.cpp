/*
 * Makes demonstration records in memory from two generators with fixed seeds: first households of
 * patients, then the working days with some of those patients booked in. demoDays reads the names
 * back out of the record bytes that demoPatients returns, so the patients come first. Each draw
 * moves its generator on, so a draw added, removed or moved changes what the later ones give.
 * Dates counted from `today` move with it; the names and addresses stay the same.
 */
#include "demo.h"

#include <cstring>
#include <random>
#include <set>

#include "data/data_files.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_store.h"

namespace vek {
namespace {

// A pick takes one number whatever the length of its list, so a name added here gives other last
// names but shifts no other draw.
const char* const kLastNames[] = {
    "SMITH", "JOHNSON", "WILLIAMS", "BROWN", "JONES", "GARCIA", "MILLER", "DAVIS", "RODRIGUEZ", "MARTINEZ",
    "HERNANDEZ", "LOPEZ", "GONZALEZ", "WILSON", "ANDERSON", "THOMAS", "TAYLOR", "MOORE", "JACKSON", "MARTIN",
    "LEE", "PEREZ", "THOMPSON", "WHITE", "HARRIS", "SANCHEZ", "CLARK", "RAMIREZ", "LEWIS", "ROBINSON",
    "WALKER", "YOUNG", "ALLEN", "KING", "WRIGHT", "SCOTT", "TORRES", "NGUYEN", "HILL", "FLORES",
    "GREEN", "ADAMS", "NELSON", "BAKER", "HALL", "RIVERA", "CAMPBELL", "MITCHELL", "CARTER", "ROBERTS",
    "O'BRIEN", "MACDONALD", "VAN DER BERG", "ZIMMERMANN"};
const char* const kMaleNames[] = {"JAMES", "JOHN", "ROBERT", "MICHAEL", "WILLIAM", "DAVID", "RICHARD", "JOSEPH",
                                  "THOMAS", "CHARLES", "DANIEL", "MATTHEW", "ANTHONY", "MARK", "PAUL", "STEVEN",
                                  "ANDREW", "KENNETH", "JOSHUA", "KEVIN", "BRIAN", "GEORGE", "EDWARD", "RONALD"};
const char* const kFemaleNames[] = {"MARY", "PATRICIA", "JENNIFER", "LINDA", "ELIZABETH", "BARBARA", "SUSAN",
                                    "JESSICA", "SARAH", "KAREN", "NANCY", "LISA", "BETTY", "MARGARET", "SANDRA",
                                    "ASHLEY", "KIMBERLY", "EMILY", "DONNA", "MICHELLE", "DOROTHY", "CAROL"};
const char* const kStreets[] = {"MAIN ST", "OAK AVE", "MAPLE DR", "CEDAR LN", "ELM ST", "PINE RD", "LAKE VIEW DR",
                                "HILLCREST AVE", "PARK PL", "RIVER RD", "SUNSET BLVD", "WASHINGTON ST",
                                "LINCOLN AVE", "CHURCH ST", "MILL RD", "SPRING ST"};
struct City {
  const char* name;
  const char* state;
  // Held as a number, without leading zeros: 6010 stands for 06010, and writing that zero in the
  // table would make an octal literal, 3080.
  int zip;
};
const City kCities[] = {{"SPRINGFIELD", "IL", 62701}, {"RIVERSIDE", "CA", 92501}, {"FRANKLIN", "TN", 37064},
                        {"GREENVILLE", "SC", 29601},  {"BRISTOL", "CT", 6010},    {"CLINTON", "MS", 39056},
                        {"FAIRVIEW", "OR", 97024},    {"MADISON", "WI", 53703},   {"GEORGETOWN", "TX", 78626},
                        {"SALEM", "MA", 1970}};
const char* const kEmployers[] = {"CITY SCHOOLS", "ACME TOOL AND DIE", "COUNTY HOSPITAL", "FIRST NATIONAL BANK",
                                  "RETIRED", "SELF EMPLOYED", "RIVERSIDE MILLS", "STATE HIGHWAY DEPT", "", ""};
// Empty entries set the odds: three of these eight are blank, so a pick leaves the field blank in
// 3 of 8 cases. The lists below work the same way.
const char* const kHabits[] = {"", "", "", "SMOKER", "EXSMOKER", "ALCOHOL", "EXERCISE", "COFFEE"};
const char* const kAllergies[] = {"", "", "", "", "POLLEN", "DUST", "LATEX", "PEANUT"};
const char* const kMedAllergies[] = {"", "", "", "", "", "PENICILN", "ASPIRIN", "SULFA", "CODEINE"};
const char* const kObservations[] = {"", "", "Prefers morning appointments.", "Hard of hearing; speak up.",
                                     "Needs a ride to most visits.", "Call the day before to confirm.", ""};

// Draws from the generator with arithmetic of our own, because the standard
// distributions may give other numbers with another library.
class Draw {
 public:
  explicit Draw(uint32_t seed) : gen_(seed) {}
  // `n` must be above zero, since it divides. below(800) gives 0 to 799.
  int below(int n) { return static_cast<int>(gen_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) { return items[below(static_cast<int>(N))]; }

 private:
  std::mt19937 gen_;
};

int64_t phoneNumber(Draw& d, int areaCode) {
  // Ten digits exceed 32 bits, hence the cast before the first product. Area code 555 with draws
  // of 145 and 6789 gives 5550000000 + 3450000 + 6789 = 5553456789.
  return static_cast<int64_t>(areaCode) * 10000000 + (200 + d.below(800)) * 10000 + d.below(10000);
}

}  // namespace

std::vector<DemoPatient> demoPatients(int count, int32_t today) {
  Draw d(19880412);
  std::vector<DemoPatient> out;
  std::set<int64_t> ids;
  const FileLayout& layout = patientLayout();
  int64_t account = 1000;
  while (static_cast<int>(out.size()) < count) {
    // A household: one account, one last name and address, one to four people.
    ++account;
    const char* last = d.pick(kLastNames);
    const City& city = d.pick(kCities);
    std::string address = std::to_string(100 + d.below(9800)) + " " + d.pick(kStreets);
    int zip4 = d.chance(40) ? 1000 + d.below(9000) : 0;
    int64_t home = d.chance(85) ? phoneNumber(d, 555) : 0;
    int members = 1 + (d.chance(35) ? 1 + d.below(3) : 0);
    // The last household is cut short when `count` is reached in the middle of it.
    for (int m = 0; m < members && static_cast<int>(out.size()) < count; ++m) {
      PatientRecord p;
      // Gives the fields not set below a defined content, because the raw bytes of the whole
      // struct are stored.
      clearRecord(layout, reinterpret_cast<uint8_t*>(&p));
      bool male = d.chance(48);
      p.FIRST = male ? d.pick(kMaleNames) : d.pick(kFemaleNames);
      p.LAST = last;
      p.SEX = d.chance(97) ? (male ? "M" : "F") : " ";
      // Days stop at 28, so the date exists in whichever month is drawn.
      p.DOB = dateOf(1 + d.below(12), 1 + d.below(28), 1935 + d.below(85));
      (void)p.ACCT_ID.set(account);
      p.ADDRESS = address;
      p.CITY = city.name;
      p.STATE = city.state;
      p.ZIP = city.zip;
      p.ZIP4 = zip4;
      (void)p.PHON_HOME.set(home);
      (void)p.PHON_WORK.set(d.chance(50) ? phoneNumber(d, d.chance(80) ? 555 : 556) : 0);
      p.EMPLOYMENT = d.pick(kEmployers);
      if (d.chance(60)) {
        p.RELATIVE = std::string(d.pick(kFemaleNames)) + " " + last;
        (void)p.PHON_REL.set(phoneNumber(d, 555));
      }
      if (d.chance(30)) {
        p.REFER_NAME = std::string("DR ") + d.pick(kLastNames);
        p.REFER_ADDR = std::to_string(10 + d.below(990)) + " " + d.pick(kStreets);
      }
      p.LAST_APPT = today - 1 - d.below(365);
      p.HABIT1 = d.pick(kHabits);
      p.HABIT2 = d.chance(20) ? d.pick(kHabits) : "";
      p.FAMILY = d.chance(25) ? "DIABETES IN FAMILY" : (d.chance(15) ? "HEART DISEASE, FATHER" : "");
      p.ALERGY_GEN = d.pick(kAllergies);
      p.ALERGY_MED = d.pick(kMedAllergies);
      p.APPT_DATE = d.chance(20) ? today + 1 + d.below(60) : 0;
      int64_t id;
      do {
        // Nine digits, from 100000000 to 100000000 + 89999 * 10000 + 9999 = 999999999. The set
        // refuses a number already given and the loop draws again, since PAT_ID must be unique.
        id = 100000000 + static_cast<int64_t>(d.below(90000)) * 10000 + d.below(10000);
      } while (!ids.insert(id).second);
      (void)p.PAT_ID.set(id);

      DemoPatient patient;
      patient.record.assign(reinterpret_cast<const char*>(&p), sizeof p);
      patient.memo = d.pick(kObservations);
      // The memo has a fixed size, so the text is filled up with blanks.
      patient.memo.resize(kPatObservSize, ' ');
      out.push_back(std::move(patient));
    }
  }
  return out;
}

std::vector<DemoDay> demoDays(const std::vector<DemoPatient>& patients, int32_t today, int count, int noonSlot) {
  Draw d(19900701);
  const FileLayout& layout = dailyLayout();
  std::vector<DemoDay> out;
  for (int32_t date = today; date < today + count; ++date) {
    int weekday = date % 7;  // 0 is a Sunday
    // A weekend day draws nothing, so the first working day gets the same bookings whichever
    // weekday `today` is.
    if (weekday == 0 || weekday == 6) continue;
    DailyRecord day;
    clearRecord(layout, reinterpret_cast<uint8_t*>(&day));
    day.DATE = date;
    int am = 0, pm = 0;
    for (int slot = 1; slot <= 40; ++slot) {
      if (!d.chance(35)) continue;
      PatientRecord p;
      // `patients` must not be empty, as its size is the divisor of the draw. The record is copied
      // out because its bytes lie in a string, not in a PatientRecord. One patient can be drawn
      // for several slots.
      std::memcpy(&p, patients[static_cast<size_t>(d.below(static_cast<int>(patients.size())))].record.data(),
                  sizeof p);
      day.APPOINTMENT[slot - 1] = p.LAST.text() + " " + p.FIRST.text();  // as the picker fills a slot
      // Slots count from 1. With `noonSlot` 17, slots 1 to 16 are the morning's and 17 to 40 the
      // afternoon's.
      if (slot < noonSlot)
        ++am;
      else
        ++pm;
    }
    day.AM = static_cast<Byte>(am);
    day.PM = static_cast<Byte>(pm);
    DemoDay booked;
    booked.record.assign(reinterpret_cast<const char*>(&day), sizeof day);
    booked.notes = d.chance(50) ? "Dr. Sample out after 3 pm." : "";
    booked.notes.resize(kAppCommentsSize, ' ');
    out.push_back(std::move(booked));
  }
  return out;
}

}  // namespace vek
