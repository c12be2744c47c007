// PAT_RCL: the patient recall list.
#pragma once

namespace vek {

void PAT_RCL();

}  // namespace vek
