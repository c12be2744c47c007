// What the recall list and the mail merge share: reading the patient of a
// recall, and the patient record as an addressee.
#pragma once

#include <cstdint>

#include "data/records.h"
#include "recalls/label.h"

namespace vek {

// Reads the patient with this identifier into PAT by PAT:PAT_KEY, without
// the memo (PAT_OBSERV is left blank). False when there is none or the read
// failed (PATIENT_DAT.storageFailed() tells which); PAT is then blank, so
// that nothing can print or dial from it.
bool readPatient(int64_t patientId);

Addressee addresseeOf(const PatientRecord& p);

// A last-appointment date lies in the range when FROM_DATE <= d <= TO_DATE.
bool inRecallRange(int32_t date);

}  // namespace vek
