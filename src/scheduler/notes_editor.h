// NOTE_FLD: the notes of a day, over the daily sheet.
#pragma once

namespace vek {

void NOTE_FLD();

}  // namespace vek
