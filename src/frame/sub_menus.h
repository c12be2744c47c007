// The sub-menus of the main menu: general, patients, billing, doctors.
#pragma once

namespace vek {

void GEN_MNU();
void PAT_MNU();
void BIL_MNU();
void DOC_MNU();

}  // namespace vek
