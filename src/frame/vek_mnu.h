// The program procedure VEK_MNU: opens the two files that stay open for the
// whole run and calls MAIN.
#pragma once

namespace vek {

void VEK_MNU();

}  // namespace vek
