#include "recalls/recall_support.h"

#include <string>

#include "data/data_files.h"
#include "frame/globals.h"

namespace vek {

bool readPatient(int64_t patientId) {
  // Only the key is read from the buffer, and a patient found fills all of it.
  // No reader of a recall's patient needs the memo.
  if (PAT.PAT_ID.set(patientId) && PATIENT_DAT.getWithoutMemo(PAT_PAT_KEY)) return true;
  // No one is left in the buffer: not the patient asked for with the rest of
  // whoever was read before.
  PATIENT_DAT.clear();
  return false;
}

Addressee addresseeOf(const PatientRecord& p) {
  Addressee a;
  a.sex = std::string(p.SEX.raw());
  a.first = std::string(p.FIRST.raw());
  a.last = std::string(p.LAST.raw());
  a.address = std::string(p.ADDRESS.raw());
  a.city = std::string(p.CITY.raw());
  a.state = std::string(p.STATE.raw());
  a.zip = p.ZIP;
  a.zip4 = p.ZIP4;
  return a;
}

bool inRecallRange(int32_t date) { return date >= FROM_DATE && date <= TO_DATE; }

}  // namespace vek
