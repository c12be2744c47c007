// The end of a run: FINEX clears the screen and restarts the program in
// QUIT, which returns at once.
#pragma once

namespace vek {

void FINEX();
void QUIT();

}  // namespace vek
