/*
 * Saves a screen area, the colour and the cursor when a window opens, and puts them back when it
 * is destroyed. Nested windows must close in reverse order, or an older saved area overwrites a
 * newer one.
 */
#include "runtime/window.h"

#include <string>

#include "runtime/runtime.h"

namespace vek {

const char kSingleFrame[8] = {'\xDA', '\xC4', '\xBF', '\xB3', '\xB3', '\xC0', '\xC4', '\xD9'};
const char kDoubleFrame[8] = {'\xC9', '\xCD', '\xBB', '\xBA', '\xBA', '\xC8', '\xCD', '\xBC'};

// The initialisers save the screen before the body paints; the other way round, the blanked area
// would be saved.
Window::Window(const Rect& area, uint8_t attr, bool paintBackground)
    : area_(area), attr_(attr), saved_(scr().save(area)), savedColour_(scr().colour()),
      savedCursor_(scr().cursor()) {
  if (paintBackground) scr().fill(area, ' ', attr);
}

Window::~Window() {
  Screen& s = scr();
  s.restore(saved_);
  s.setColour(savedColour_);
  s.setCursor(savedCursor_.row, savedCursor_.col);
  if (savedCursor_.visible) s.cursorOn(); else s.cursorOff();
}

void Window::text(int row, int col, std::string_view s) const { scr().put(row, col, s, attr_); }

void Window::text(int row, int col, std::string_view s, uint8_t attr) const { scr().put(row, col, s, attr); }

// Needs at least 2 columns, as cols - 2 is a string length. Rect{5, 10, 4, 20} gives right 29 and
// bottom 8, with sides on rows 6 and 7.
void Window::box(const Rect& r, const char f[8], uint8_t attr, bool fillInside) const {
  Screen& s = scr();
  int right = r.col + r.cols - 1, bottom = r.row + r.rows - 1;
  std::string top(1, f[0]), bot(1, f[5]);
  top += std::string(r.cols - 2, f[1]) + f[2];
  bot += std::string(r.cols - 2, f[6]) + f[7];
  s.put(r.row, r.col, top, attr);
  for (int row = r.row + 1; row < bottom; ++row) {
    s.putChar(row, r.col, static_cast<uint8_t>(f[3]), attr);
    s.putChar(row, right, static_cast<uint8_t>(f[4]), attr);
    if (fillInside) s.fill(Rect{row, r.col + 1, 1, r.cols - 2}, ' ', attr);
  }
  s.put(bottom, r.col, bot, attr);
}

}  // namespace vek
