// The curses library the program draws with, for --version.
#pragma once

#include <string>

namespace vek {

std::string cursesVersion();  // "ncurses 6.4.20221231"

}  // namespace vek
