// Windows: an area of the screen opened over what is there, saving what it
// covers; the window's destruction (its procedure's return, or a restart
// unwinding it) puts that back. Boxes are drawn from a description (their
// frame, colour, inside and shadow), so a screen says which box it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/screen/screen.h"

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

 private:
  Rect area_;
  uint8_t attr_;
  Screen::Saved saved_;
  uint8_t savedColour_;
  CursorState savedCursor_;
};

// The eight characters of a frame.
struct FrameStyle {
  uint8_t topLeft, top, topRight;
  uint8_t left, right;
  uint8_t bottomLeft, bottom, bottomRight;
};
extern const FrameStyle kSingleFrame;            // ┌─┐ │ │ └─┘
extern const FrameStyle kDoubleFrame;            // ╔═╗ ║ ║ ╚═╝
extern const FrameStyle kDoubleTopFrame;         // ╒═╕ │ │ └─┘
extern const FrameStyle kDoubleLowerRightFrame;  // ┌─╖ │ ║ ╘═╝

// A shadow one cell out: down the column right of the box from its second row
// (and beside its top row when `corner` is set), and along the row under the
// box from its second column to the shadow column.
struct ShadowStyle {
  uint8_t side = 0;  // 0: no shadow
  uint8_t bottom = 0;
  uint8_t corner = 0;  // 0: the cell beside the top row is left as it is
};
extern const ShadowStyle kBlockShadow;        // █ down the side, ▀ under
extern const ShadowStyle kRaisedBlockShadow;  // ▄ beside the top row, then as kBlockShadow
extern const ShadowStyle kBlankSideShadow;    // blanks down the side, ▀ under
extern const ShadowStyle kLightShadeShadow;   // ░ down the side and under
extern const ShadowStyle kMediumShadeShadow;  // ▒ down the side and under

// What a screen says about a box it draws.
struct BoxStyle {
  FrameStyle frame;
  uint8_t attr;
  bool filled = false;  // the inside blanked in attr
  ShadowStyle shadow = {};
  uint8_t shadowAttr = 0;
  std::optional<uint8_t> shadowSideAttr = {};  // the side in a colour of its own
};

// A line across a box, its ends joining the two sides.
struct RuleStyle {
  uint8_t left, middle, right;
};
extern const RuleStyle kDoubleRule;  // ╞═╡

// Draws a box over `r` (absolute screen positions; the shadow lies outside it).
void drawBox(const Rect& r, const BoxStyle& style);
// Draws a rule across the box over `r`, on screen row `row`.
void drawRule(const Rect& r, int row, const RuleStyle& style, uint8_t attr);
// Puts a title into the top line of the box over `r`, `offset` columns in.
void drawTitle(const Rect& r, int offset, std::string_view title, uint8_t attr);

}  // namespace vek
