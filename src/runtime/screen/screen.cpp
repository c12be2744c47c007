/*
 * Holds the text screen as a grid of cells, each a character and its colour attribute, and changes
 * it in memory only. Callers count rows and columns from 1; indexing takes one off. Positions are
 * checked before a cell is touched, so whatever reaches off the grid is clipped.
 */
#include "runtime/screen/screen.h"

#include <algorithm>
#include <cstdlib>

namespace vek {

Screen::Screen() { clear(); }

std::string Screen::text(int row, int col, int count) const {
  std::string out;
  for (int c = col; c < col + count && valid(row, c); ++c) out.push_back(static_cast<char>(at(row, c).ch));
  return out;
}

void Screen::put(int row, int col, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) putChar(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
}

// Changes characters only, leaving the colours already there.
void Screen::putText(int row, int col, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (valid(row, c)) cells_[row - 1][c - 1].ch = static_cast<uint8_t>(text[i]);
  }
}

void Screen::putChar(int row, int col, uint8_t ch, uint8_t attr) {
  if (valid(row, col)) cells_[row - 1][col - 1] = Cell{ch, attr};
}

void Screen::fill(const Rect& area, uint8_t ch, uint8_t attr) {
  for (int r = area.row; r < area.row + area.rows; ++r)
    for (int c = area.col; c < area.col + area.cols; ++c) putChar(r, c, ch, attr);
}

void Screen::paint(const Rect& area, uint8_t attr) {
  for (int r = area.row; r < area.row + area.rows; ++r)
    for (int c = area.col; c < area.col + area.cols; ++c)
      if (valid(r, c)) cells_[r - 1][c - 1].attr = attr;
}

void Screen::scroll(const Rect& area, int lines) {
  if (lines == 0 || area.rows <= 0) return;
  // Read before any row moves, since copying may overwrite the corner cell whose colour the
  // blanked rows take.
  uint8_t attr = valid(area.row, area.col) ? at(area.row, area.col).attr : colour_;
  int n = std::min(std::abs(lines), area.rows);
  auto copyRow = [&](int from, int to) {
    for (int c = area.col; c < area.col + area.cols; ++c)
      if (valid(from, c) && valid(to, c)) cells_[to - 1][c - 1] = cells_[from - 1][c - 1];
  };
  // Positive moves the contents up. Rows are copied from the top so that each is read before it is
  // overwritten: for rows 3 to 7 and 2 lines, 5 to 7 land on 3 to 5, then 6 and 7 are blanked.
  if (lines > 0) {
    for (int r = area.row; r < area.row + area.rows - n; ++r) copyRow(r + n, r);
    fill(Rect{area.row + area.rows - n, area.col, n, area.cols}, ' ', attr);
  } else {
    // Moving down needs the opposite order, from the bottom row.
    for (int r = area.row + area.rows - 1; r >= area.row + n; --r) copyRow(r - n, r);
    fill(Rect{area.row, area.col, n, area.cols}, ' ', attr);
  }
}

void Screen::clear() {
  for (auto& row : cells_) row.fill(Cell{' ', colour_});
}

Screen::Saved Screen::save(const Rect& area) const {
  Saved s{area, {}};
  for (int r = area.row; r < area.row + area.rows; ++r)
    for (int c = area.col; c < area.col + area.cols; ++c) {
      // Cells off the grid still take their two bytes, which keeps restore() in step; putChar()
      // drops them on the way back.
      Cell cell = valid(r, c) ? at(r, c) : Cell{};
      s.bytes.push_back(static_cast<char>(cell.ch));
      s.bytes.push_back(static_cast<char>(cell.attr));
    }
  return s;
}

void Screen::restore(const Saved& saved) {
  size_t i = 0;
  const Rect& a = saved.area;
  for (int r = a.row; r < a.row + a.rows; ++r)
    for (int c = a.col; c < a.col + a.cols; ++c, i += 2)
      putChar(r, c, static_cast<uint8_t>(saved.bytes[i]), static_cast<uint8_t>(saved.bytes[i + 1]));
}

}  // namespace vek
