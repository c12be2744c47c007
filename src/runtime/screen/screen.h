// The screen: 25 rows of 80 code page 437 cells with PC attributes, written by
// the procedures and shown through the Terminal when the program waits for a
// key. Rows and columns count from 1 at the top left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/env/terminal.h"

namespace vek {

struct Rect {
  int row = 1, col = 1, rows = kRows, cols = kCols;
  bool contains(int r, int c) const {
    return r >= row && r < row + rows && c >= col && c < col + cols;
  }
};

class Screen {
 public:
  Screen();

  const Cell& at(int row, int col) const { return cells_[row - 1][col - 1]; }
  const CellGrid& cells() const { return cells_; }
  // The text of `count` cells of a row, as code page 437 bytes.
  std::string text(int row, int col, int count) const;

  // Writes bytes from (row, col) on, clipped at the right edge; bytes are code
  // page 437 characters (any value, control bytes included).
  void put(int row, int col, std::string_view text, uint8_t attr);
  // Writes text keeping the attributes already on the screen.
  void putText(int row, int col, std::string_view text);
  void putChar(int row, int col, uint8_t ch, uint8_t attr);
  void fill(const Rect& area, uint8_t ch, uint8_t attr);
  void paint(const Rect& area, uint8_t attr);  // changes colours, keeps characters
  void blank(const Rect& area) { fill(area, ' ', colour_); }
  // Scrolls an area up (lines > 0) or down (lines < 0), blanking what comes in
  // with the colour of the area's first cell.
  void scroll(const Rect& area, int lines);
  void clear();  // the whole screen in the current colour

  void setColour(uint8_t attr) { colour_ = attr; }
  uint8_t colour() const { return colour_; }

  void cursorOff() { cursor_.visible = false; }
  void cursorOn() { cursor_.visible = true; }
  void setCursor(int row, int col) { cursor_.row = row; cursor_.col = col; }
  const CursorState& cursor() const { return cursor_; }

  // Saving and restoring areas, for windows.
  struct Saved {
    Rect area;
    std::string bytes;  // ch, attr pairs row by row
  };
  Saved save(const Rect& area) const;
  void restore(const Saved& saved);

 private:
  static bool valid(int row, int col) { return row >= 1 && row <= kRows && col >= 1 && col <= kCols; }
  CellGrid cells_;
  CursorState cursor_;
  uint8_t colour_ = 0x07;
};

}  // namespace vek
