// SIGINT, SIGTERM and SIGHUP end the program the way QUIT does: the handler
// only notes the signal, and the next wait for a key (at most a second away,
// since the status line ticks) throws SignalReceived, so that the program
// unwinds, a write under way finishes as one transaction, every data file is
// checkpointed and closed, the terminal is given back, and the process then
// dies of the same signal so that the exit status tells what happened.
//
// A program that does not reach a key wait within kSignalGraceSeconds, or a
// second signal, ends at once as before: the terminal is restored by the
// handler itself (async-signal-safe calls only: write, tcsetattr, sigaction,
// alarm, raise; everything it needs is prepared by arm()). Data are safe
// either way: what was committed stays committed.
#pragma once

#include <termios.h>

#include <string_view>

namespace vek {

constexpr unsigned kSignalGraceSeconds = 10;

// Installs the handlers (once; later calls do nothing). A signal that is
// ignored when this is first called stays ignored, as the shell asked.
// Must run before curses is started, so that curses leaves these signals to us.
void installTerminalSignalHandlers();

// The signal that asked the program to end, or 0.
int pendingStopSignal();

// From now on a signal that ends the program at once writes `reset` (the
// sequences that leave the alternate screen, reset attributes and show the
// cursor; at most 511 bytes) to `fd` and restores `shell_mode` on it.
void armTerminalRestore(int fd, const termios& shell_mode, std::string_view reset);

// The terminal is in its normal mode (suspended or ended): a fatal signal
// restores nothing.
void disarmTerminalRestore();

}  // namespace vek
