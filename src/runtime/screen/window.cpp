/*
 * Keeps the screen state under a window and draws framed boxes, rules and titles straight onto the
 * shared screen from scr(). A Window copies its area, the current colour and the cursor when
 * opened, and its destructor writes them back. The drawing functions know nothing of windows:
 * whatever they draw outside a window's area is not in its saved copy.
 */
#include "runtime/screen/window.h"

#include "runtime/screen/glyphs.h"
#include "runtime/screen/runtime.h"

namespace vek {

using namespace glyph;

const FrameStyle kSingleFrame{kTopLeft, kHorizontal, kTopRight, kVertical, kVertical,
                              kBottomLeft, kHorizontal, kBottomRight};
const FrameStyle kDoubleFrame{kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight, kDoubleVertical,
                              kDoubleVertical, kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight};
const FrameStyle kDoubleTopFrame{kTopLeftSingleDouble, kDoubleHorizontal, kTopRightSingleDouble, kVertical,
                                 kVertical, kBottomLeft, kHorizontal, kBottomRight};
const FrameStyle kDoubleLowerRightFrame{kTopLeft, kHorizontal, kTopRightDoubleSingle, kVertical,
                                        kDoubleVertical, kBottomLeftSingleDouble, kDoubleHorizontal,
                                        kDoubleBottomRight};

const ShadowStyle kBlockShadow{kFullBlock, kUpperHalf};
const ShadowStyle kRaisedBlockShadow{kFullBlock, kUpperHalf, kLowerHalf};
const ShadowStyle kBlankSideShadow{' ', kUpperHalf};
const ShadowStyle kLightShadeShadow{kLightShade, kLightShade};
const ShadowStyle kMediumShadeShadow{kMediumShade, kMediumShade};

const RuleStyle kDoubleRule{kLeftTeeSingleDouble, kDoubleHorizontal, kRightTeeSingleDouble};

// The members are initialized before the body runs, so the copy is taken before the background
// fill overwrites the cells.
Window::Window(const Rect& area, uint8_t attr, bool paintBackground)
    : area_(area), attr_(attr), saved_(scr().save(area)), savedColour_(scr().colour()),
      savedCursor_(scr().cursor()) {
  if (paintBackground) scr().fill(area, ' ', attr);
}

// Overlapping windows must be destroyed in the reverse order of opening, or an older copy
// overwrites a window still showing.
Window::~Window() {
  Screen& s = scr();
  s.restore(saved_);
  s.setColour(savedColour_);
  s.setCursor(savedCursor_.row, savedCursor_.col);
  if (savedCursor_.visible) s.cursorOn(); else s.cursorOff();
}

void Window::text(int row, int col, std::string_view s) const { scr().put(row, col, s, attr_); }

void Window::text(int row, int col, std::string_view s, uint8_t attr) const { scr().put(row, col, s, attr); }

namespace {

// For a box at row 5, column 10, of 4 rows and 20 columns, the side falls in column 30 on rows 6
// to 8, and the bottom on row 9 from column 11 to 30.
void drawShadow(const Rect& r, const ShadowStyle& shadow, uint8_t attr, uint8_t sideAttr) {
  Screen& s = scr();
  int column = r.col + r.cols, bottom = r.row + r.rows - 1;
  if (shadow.corner) s.putChar(r.row, column, shadow.corner, sideAttr);
  for (int row = r.row + 1; row <= bottom; ++row) s.putChar(row, column, shadow.side, sideAttr);
  s.fill(Rect{bottom + 1, r.col + 1, 1, r.cols}, shadow.bottom, attr);
}

}  // namespace

void drawBox(const Rect& r, const BoxStyle& style) {
  Screen& s = scr();
  const FrameStyle& f = style.frame;
  int right = r.col + r.cols - 1, bottom = r.row + r.rows - 1, inside = r.cols - 2;
  s.putChar(r.row, r.col, f.topLeft, style.attr);
  s.fill(Rect{r.row, r.col + 1, 1, inside}, f.top, style.attr);
  s.putChar(r.row, right, f.topRight, style.attr);
  // Only the rows between top and bottom are drawn here; unless filled is set, their inner cells
  // keep what was on the screen.
  for (int row = r.row + 1; row < bottom; ++row) {
    s.putChar(row, r.col, f.left, style.attr);
    if (style.filled) s.fill(Rect{row, r.col + 1, 1, inside}, ' ', style.attr);
    s.putChar(row, right, f.right, style.attr);
  }
  s.putChar(bottom, r.col, f.bottomLeft, style.attr);
  s.fill(Rect{bottom, r.col + 1, 1, inside}, f.bottom, style.attr);
  s.putChar(bottom, right, f.bottomRight, style.attr);
  // The side character decides alone: with side 0 neither bottom nor corner is drawn. The side
  // takes shadowAttr when it has no colour of its own.
  if (style.shadow.side)
    drawShadow(r, style.shadow, style.shadowAttr, style.shadowSideAttr.value_or(style.shadowAttr));
}

// The ends overwrite the frame's side characters on that row, so a rule is drawn after its box.
void drawRule(const Rect& r, int row, const RuleStyle& style, uint8_t attr) {
  Screen& s = scr();
  s.putChar(row, r.col, style.left, attr);
  s.fill(Rect{row, r.col + 1, 1, r.cols - 2}, style.middle, attr);
  s.putChar(row, r.col + r.cols - 1, style.right, attr);
}

void drawTitle(const Rect& r, int offset, std::string_view title, uint8_t attr) {
  scr().put(r.row, r.col + offset, title, attr);
}

}  // namespace vek
