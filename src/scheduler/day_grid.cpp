/*
 * Keeps a highlight on one of 42 day cells and moves it with the arrow keys. The position is held
 * as a repeat index, but movement is reckoned in cell numbers, so each step converts to a cell,
 * shifts it and converts back before painting.
 */
#include "scheduler/day_grid.h"

#include <algorithm>

#include "runtime/base/keys.h"
#include "runtime/screen/runtime.h"

namespace vek {

static_assert(repeatIndexOfCell(1) == 1 && repeatIndexOfCell(2) == 7 && repeatIndexOfCell(8) == 2 &&
              repeatIndexOfCell(42) == 42);
static_assert(cellOfRepeatIndex(repeatIndexOfCell(23)) == 23);

void DayGridField::setHighlight(int repeatIndex) {
  index_ = std::clamp(repeatIndex, 1, kGridCells);
  paint();
}

// A cell off the grid leaves the highlight where it is, whereas setHighlight clamps. Left from
// cell 8 gives cell 7, stored as repeat index 37.
void DayGridField::moveToCell(int cell) {
  if (cell < 1 || cell > kGridCells) return;
  setHighlight(repeatIndexOfCell(cell));
}

// Only one cell is ever in the highlight colour; the cell it leaves goes back
// to the grid colour.
void DayGridField::paint() {
  int cell = highlightedCell();
  // Zero means no cell has been painted yet.
  if (paintedCell_ && paintedCell_ != cell) scr().paint(cellArea(paintedCell_), kGridColour);
  scr().paint(cellArea(cell), kHighlightColour);
  paintedCell_ = cell;
}

void DayGridField::enter() {
  scr().cursorOff();
  paint();
}

Field::Outcome DayGridField::handle(int key) {
  int cell = highlightedCell();
  switch (key) {
    case kUp:
      if (cellWeek(cell) > 0) moveToCell(cell - kGridDays);
      return Outcome::Handled;
    case kDown:
      if (cellWeek(cell) < kGridWeeks - 1) moveToCell(cell + kGridDays);
      return Outcome::Handled;
    case kLeft:
      moveToCell(cell - 1);
      return Outcome::Handled;
    case kRight:
      moveToCell(cell + 1);
      return Outcome::Handled;
    case kEnter:
      return Outcome::Completed;
    default:
      return Outcome::Ended;
  }
}

}  // namespace vek
