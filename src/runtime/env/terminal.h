// The terminal behind the screen: a platform service with a real implementation
// (curses_terminal.h) and a scripted one for tests (tests/support).
#pragma once

#include <array>
#include <cstdint>

namespace vek {

constexpr int kRows = 25;
constexpr int kCols = 80;

// One character cell: a code page 437 byte and a PC attribute byte
// (background in the high nibble, foreground in the low, 0x80 blink).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

using CellGrid = std::array<std::array<Cell, kCols>, kRows>;  // [row-1][col-1]

struct CursorState {
  bool visible = false;
  int row = 1;  // 1-based
  int col = 1;
  bool operator==(const CursorState&) const = default;
};

// Thrown by readKey when the terminal has gone for good (its input hung up):
// no key can ever come again, so the program ends as after a hangup signal.
struct TerminalHungUp {};

// Thrown by readKey when a signal (SIGHUP, SIGTERM, SIGINT) has asked the
// program to end: it unwinds, closes its files, and then dies of `signal`.
struct StopSignalReceived {
  int signal;
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Makes the terminal show `cells` and the cursor; sends only what changed.
  virtual void present(const CellGrid& cells, const CursorState& cursor) = 0;
  // Waits up to timeout_ms (negative: for ever) for a key and returns its code
  // (keys.h), or kNoKey when the time ran out.
  virtual int readKey(int timeout_ms) = 0;
  // True when a key is waiting (readKey(0) would return one).
  virtual bool keyWaiting() = 0;
  virtual void beep() = 0;
  // The signal that has asked the program to end (StopSignalReceived), or 0.
  virtual int stopSignal() { return 0; }
  // Gives the terminal back in its normal mode (around running another program,
  // before a chain or the end) and takes it again, repainting everything.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // As suspend(), for another program that takes the terminal over: the
  // message line (row 24, where the loading notice stands) is left showing
  // on the terminal's normal screen, so that the notice stays in view until
  // that program draws.
  virtual void handOver() { suspend(); }
  // Text cursor shape in scan lines of a 14-line cell; a terminal that cannot
  // shape its cursor ignores it.
  virtual void setCursorShape(int /*start*/, int /*end*/) {}
};

}  // namespace vek
