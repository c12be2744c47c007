// VEK_MNU: the program procedure. Opens the two files that stay open for the
// whole run, creating an empty patient file when there is none, and calls MAIN.
#include "frame/vek_mnu.h"

#include "data/data_files.h"
#include "frame/procedure_map.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/screen/runtime.h"

namespace vek {

namespace {

// The procedure does not test these errors, so the runtime reports them: the
// program goes on without the file rather than ending over it.
void reportFileError(const KeyedFile& file) {
  if (file.error() != kErrNone) rt().failure(file.errorText());
}

}  // namespace

void VEK_MNU() {
  PATIENT_DAT.close();  // a restart comes back here with the files open
  LOGO_SET.close();
  PATIENT_DAT.openOrCreate();
  reportFileError(PATIENT_DAT);
  LOGO_SET.open();
  reportFileError(LOGO_SET);
  call("MAIN");
}

}  // namespace vek
