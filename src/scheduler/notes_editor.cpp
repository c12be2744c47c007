// NOTE_FLD: the notes editor (not built yet).
#include "frame/procedures.h"

namespace vek {

void NOTE_FLD() {}

}  // namespace vek
