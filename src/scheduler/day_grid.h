// The month calendar's grid of 42 day cells (six weeks of seven days) and the
// one field that moves a highlight over them.
//
// A cell has two numbers. Its cell number (1-42) runs week by week, left to
// right, which is how days are placed; its repeat index (1-42) runs column by
// column, top to bottom, which is how the screen numbers its repeated cells
// and what the highlight holds.
#pragma once

#include <cstdint>

#include "runtime/screen/form.h"
#include "runtime/screen/screen.h"

namespace vek {

constexpr int kGridCells = 42;
constexpr int kGridWeeks = 6;
constexpr int kGridDays = 7;

constexpr uint8_t kGridColour = 0x70;
constexpr uint8_t kHighlightColour = 0x0F;

// The repeat index of a cell number (the calendar's cell map).
constexpr int repeatIndexOfCell(int cell) { return 6 * ((cell - 1) % 7) + (cell - 1) / 7 + 1; }
constexpr int cellOfRepeatIndex(int index) { return 7 * ((index - 1) % 6) + (index - 1) / 6 + 1; }

// Screen positions of a cell, by cell number.
inline int cellWeek(int cell) { return (cell - 1) / kGridDays; }     // y: 0-5
inline int cellWeekday(int cell) { return (cell - 1) % kGridDays; }  // x: 0 Sunday - 6 Saturday
inline int cellDayRow(int cell) { return 2 + 4 * cellWeek(cell); }
inline int cellLeftCol(int cell) { return 4 + 11 * cellWeekday(cell); }
inline Rect cellArea(int cell) { return Rect{cellDayRow(cell), cellLeftCol(cell), 3, 10}; }

// The highlight over the 42 cells. The arrow keys move it (Left and Right run
// on into the week before or after, all four stop at the edges of the grid);
// Enter completes the field; any other key ends the wait for the procedure to
// act on.
class DayGridField : public Field {
 public:
  int highlight() const { return index_; }  // repeat index, 1-42
  int highlightedCell() const { return cellOfRepeatIndex(index_); }
  void setHighlight(int repeatIndex);

  void enter() override;
  Outcome handle(int key) override;
  // Shows the highlight on its cell (after the cells were redrawn).
  void display() override { paint(); }

 private:
  void moveToCell(int cell);
  void paint();
  int index_ = 1;
  int paintedCell_ = 0;
};

}  // namespace vek
