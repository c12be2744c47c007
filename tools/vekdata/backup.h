// vekdata backup DEST [--keep N] and vekdata restore SRC: a consistent copy
// of an office into a new dated folder, and a backup put back.
#pragma once

#include <string>
#include <vector>

namespace vek {

int backupCommand(const std::vector<std::string>& args);
int restoreCommand(const std::vector<std::string>& args);

// The plain files of an office that a backup carries besides the keyed
// files: COMM.SET and the letter files (*.TXT) of `directory`.
std::vector<std::string> plainOfficeFiles(const std::string& directory);

}  // namespace vek
