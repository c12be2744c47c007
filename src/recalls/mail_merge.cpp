// MAIL_MERGE: the form-letter merge (not built yet).
#include "frame/procedures.h"

namespace vek {

void MAIL_MERGE() {}

}  // namespace vek
