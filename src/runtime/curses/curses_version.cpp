/*
 * Asks the linked curses library for its version text at run time.
 */
#include "runtime/curses/curses_version.h"

#include <curses.h>

namespace vek {

std::string cursesVersion() { return curses_version(); }

}  // namespace vek
