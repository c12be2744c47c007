// What the recall list and the mail merge share: reading the patient of a
// recall, and the patient record as an addressee.
#pragma once

#include <cstdint>

#include "data/records.h"
#include "recalls/label.h"

namespace vek {

// Reads the patient with this identifier into PAT by PAT:PAT_KEY. False when
// there is none; PAT then still holds whoever was read before, so a caller
// must not use it.
bool readPatient(int64_t patientId);

Addressee addresseeOf(const PatientRecord& p);

// A last-appointment date lies in the range when FROM_DATE <= d <= TO_DATE.
bool inRecallRange(int32_t date);

}  // namespace vek
