// The real terminal: the 80 x 25 PC text screen drawn through ncursesw on
// whatever terminal the program runs in, with the keyboard read through the
// key decoder. Only cells that changed since the last present() are written,
// and curses optimises the motion between them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <termios.h>
#include <deque>
#include <string>
#include <vector>

#include "runtime/curses/key_decoder.h"
#include "runtime/env/terminal.h"

struct screen;  // curses' SCREEN

namespace vek {

// The curses rendering of a PC attribute byte on a terminal of `colours`
// colours. Curses numbers red 1 and blue 4 where the PC has blue 1 and red
// 4. With 16 colours or more, bright foregrounds (8-15) are curses colours
// 8-15; with 8 they are the normal colour in bold. The background has only
// three bits (0x80 is blink), so it never needs a bright colour. Without
// colours, a non-black background shows as reverse video.
struct CursesColour {
  short fg = 7;
  short bg = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CursesColour&) const = default;
};
CursesColour mapPcAttribute(uint8_t attr, int colours);

// The DECSCUSR style (ESC [ n SP q) for a BIOS cursor shape from scan line
// `start` to `end` of a 14-line cell: 1 (blinking block) when the shape
// covers more than half the cell, else 3 (blinking underline). The terminal
// has no shapes in between, and the usual PC cursors are the underline
// (lines 12-13, or 6-7 in the 8-line CGA numbering some programs still use)
// and the full block (0-13) of insert mode. 0 for a shape that hides the
// cursor (start above end, or bit 5 of start set).
int cursorShapeStyle(int start, int end);

// The text shown instead of the screen while the terminal is too small.
std::string tooSmallMessage(int cols, int rows);

// The curses character that draws one code page 437 byte: a character with
// no attributes, or one of the line-drawing set with A_ALTCHARSET.
struct CursesGlyph {
  wchar_t ch = L' ';
  unsigned attrs = 0;  // curses attr_t
};

class CursesTerminal : public Terminal {
 public:
  // Takes the terminal on the streams `in` and `out`, of type `term`
  // (nullptr: $TERM). Throws std::runtime_error when the type is unknown.
  CursesTerminal(FILE* in, FILE* out, const char* term);
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void present(const CellGrid& cells, const CursorState& cursor) override;
  int readKey(int timeout_ms) override;
  bool keyWaiting() override;
  int stopSignal() override;
  void beep() override;
  void suspend() override;
  void resume() override;
  void handOver() override;
  void setCursorShape(int start, int end) override;

  // Gives the terminal back at once; used at exit.
  void restoreForExit();

 private:
  void startScreen(const char* term);
  void chooseGlyphs();
  void registerExtendedKeys();
  void armSignals();
  short pairFor(short fg, short bg);
  void writeCells(const CellGrid& cells, bool all);
  void applyCursor();
  void applyCursorShape();
  void drawTooSmall();
  void checkSize();
  void onResize();
  void repaintAll();
  bool readRaw(int timeout_ms, RawInput* out);
  void drainAvailable();
  int decodePending();
  void writeRaw(const std::string& bytes);
  std::string messageLineAsPlainOutput() const;
  std::string plainAttributes(uint8_t attr) const;

  FILE* in_;
  FILE* out_;
  int outFd_;
  termios shellMode_{};  // the terminal's normal mode, for the signal handler
  bool haveShellMode_ = false;
  screen* screen_ = nullptr;
  int colours_ = 0;
  bool unicode_ = true;  // the locale's character set is UTF-8
  std::array<CursesGlyph, 256> glyphs_{};
  std::vector<short> pairs_;  // curses pair per fg * 8 + bg; -1 not made yet
  short nextPair_ = 1;

  CellGrid shown_{};   // what the terminal shows (or will after a repaint)
  CursorState cursor_{};
  bool haveGrid_ = false;
  int cursVisibility_ = -1;  // last curs_set() value; -1 unknown
  bool tooSmall_ = false;
  bool suspended_ = false;

  std::string setShape_;    // Ss, or empty when the terminal cannot shape its cursor
  std::string resetShape_;  // Se
  int shapeStyle_ = 0;      // DECSCUSR style asked for; 0: never set
  int sentShapeStyle_ = 0; // the style the terminal has now; 0: its default

  KeyDecoder decoder_;
  std::deque<RawInput> pending_;
  int peeked_ = 0;
};

}  // namespace vek
