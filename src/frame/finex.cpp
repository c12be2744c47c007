// FINEX and QUIT: the end of a run. FINEX leaves a cleared grey-on-black screen
// and restarts the program in QUIT, which returns at once and so ends it.
#include "frame/finex.h"

#include "runtime/screen/runtime.h"

namespace vek {

void FINEX() {
  scr().setColour(0x07);
  scr().clear();
  rt().restart("QUIT");
}

void QUIT() {}

}  // namespace vek
