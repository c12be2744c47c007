// Gives the terminal back in its normal mode when SIGINT, SIGTERM or SIGHUP
// ends the program, then dies of the same signal so that the exit status
// tells what happened. The handler uses only async-signal-safe calls
// (write, tcsetattr, sigaction, raise); everything it needs is prepared
// beforehand by arm(). Data are safe without more: every write is an SQLite
// transaction, and what was committed stays committed.
#pragma once

#include <termios.h>

#include <string_view>

namespace vek {

// Installs the handlers (once; later calls do nothing). A signal that is
// ignored when this is first called stays ignored, as the shell asked.
// Must run before curses is started, so that curses leaves these signals to us.
void installTerminalSignalHandlers();

// From now on a fatal signal writes `reset` (the sequences that leave the
// alternate screen, reset attributes and show the cursor; at most 511 bytes)
// to `fd` and restores `shell_mode` on it.
void armTerminalRestore(int fd, const termios& shell_mode, std::string_view reset);

// The terminal is in its normal mode (suspended or ended): a fatal signal
// restores nothing.
void disarmTerminalRestore();

}  // namespace vek
