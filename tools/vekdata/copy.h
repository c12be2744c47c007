// vekdata copy: moves an office's keyed files between the data directory and
// a database server.
#pragma once

#include <string>
#include <vector>

namespace vek {

// copy --to CONNECTION | --from CONNECTION
int copyFiles(const std::vector<std::string>& args);

}  // namespace vek
