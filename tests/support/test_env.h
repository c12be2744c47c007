// The environment every test program starts in: the system's files and clocks
// with the SQLite files of the data directory, and the program's procedures in
// the procedure map. Fixtures then put their doubles in place of services.
#pragma once

namespace vek {

void installTestEnv();

}  // namespace vek
