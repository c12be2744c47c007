// Windows: an area of the screen opened over what is there, saving what it
// covers; the window's destruction (its procedure's return, or a restart
// unwinding it) puts that back.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/screen.h"

namespace vek {

class Window {
 public:
  // Opens a window over `area`; with `paintBackground` the area is blanked in
  // `attr`, without it only what the procedure draws shows (a window "without a
  // background" over a menu).
  Window(const Rect& area, uint8_t attr, bool paintBackground = true);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const Rect& area() const { return area_; }
  uint8_t attr() const { return attr_; }

  // Drawing helpers in absolute screen positions, for the screen tables.
  void text(int row, int col, std::string_view s) const;          // in the window colour
  void text(int row, int col, std::string_view s, uint8_t attr) const;
  // A single-line box from (row, col), rows x cols, with the given characters
  // (top-left, top, top-right, side-left, side-right, bottom-left, bottom, bottom-right).
  void box(const Rect& r, const char frame[8], uint8_t attr, bool fillInside = false) const;

 private:
  Rect area_;
  uint8_t attr_;
  Screen::Saved saved_;
  uint8_t savedColour_;
  CursorState savedCursor_;
};

// The frame characters of code page 437 boxes, in Window::box order.
extern const char kSingleFrame[8];  // ┌ ─ ┐ │ │ └ ─ ┘
extern const char kDoubleFrame[8];  // ╔ ═ ╗ ║ ║ ╚ ═ ╝

}  // namespace vek
