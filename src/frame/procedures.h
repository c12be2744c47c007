// The procedures of the program, by module. Each is reached through the
// procedure map (procedure_map.h); these declarations are the bodies.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

// Module VEK_MNU
void VEK_MNU();
std::string DAYOFWK(uint8_t unused, int32_t date);
uint8_t PRNREADY();
void SHOW_TIME();
// Module MAIN
void MAIN();
// Module CAL, CAL1, CAL_SEL, CAL2
void GET_APPT(int32_t date);
void SHOW_CAL();
void CAL_SEL();
void NOTE_FLD();
// Modules GEN_MNU, PAT_MNU, BIL_MNU, DOC_MNU
void GEN_MNU();
void PAT_MNU();
void BIL_MNU();
void DOC_MNU();
// Module FINEX
void FINEX();
void QUIT();
// Module PAT_RCL, MAILMERG, VEK_MNU2
void PAT_RCL();
void MAIL_MERGE();
void LGR_DAT();
// Module VEK_MNU3
void COMM1();

}  // namespace vek
