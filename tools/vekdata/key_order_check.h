// The part of `vekdata check` that holds for every store: each key of a data
// file walked from end to end gives every record once, in the key's order.
#pragma once

#include <string>
#include <vector>

#include "runtime/keyed/keyed_file.h"

namespace vek {

// Opens `file`, whose record buffer is `record`, walks each of its keys and closes it again. Returns one
// sentence per problem; empty when every key is in order. A file that cannot
// be opened for writing is left to the checks that read it only.
std::vector<std::string> checkKeyOrders(KeyedFile& file, const void* record);

}  // namespace vek
