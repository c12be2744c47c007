// MAIL_MERGE: form letters merged with the names and addresses of the
// recalled patients.
#pragma once

namespace vek {

void MAIL_MERGE();

}  // namespace vek
