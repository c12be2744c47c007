// CAL_SEL, the patient picker, hands the chosen patient back in the PATIENT.DAT
// record buffer; whether it was left with a choice at all is kept here.
#pragma once

namespace vek {

// CAL_SEL: the patient picker over the daily sheet.
void CAL_SEL();

// True when the last CAL_SEL returned with a patient chosen (Enter or F2),
// false when it was left with Esc or F10 or found no patients.
bool patientChosen();

}  // namespace vek
