// The F1 help of a screen: a window over it listing every key of its
// KeyList, the legend's and the ones the legend leaves out, each with what it
// does. It is a box in the sub-menus' black on cyan with a double frame and
// the screen's name in the top line, on a light shade like the patient
// picker's; key names show in black on light grey as in every key legend.
// It stays inside rows 2 to 23, so the legend on row 24 and the status line
// on row 25 stay in view (the status line goes on ticking). F1 or Esc closes
// it, and the window puts back what it covered, cursor included.
#pragma once

#include "runtime/screen/key_strip.h"
#include "runtime/screen/screen.h"

namespace vek {

// Key names stay in one column of at most this width; longer ones move the
// texts further right.
inline constexpr int kHelpLabelWidth = 24;
// At most this many lines of key texts fit the window.
inline constexpr int kHelpLines = 16;

// The box the help of `keys` takes (its shadow lies one cell outside it).
Rect keyHelpBox(const KeyList& keys);
// How many lines the help of `keys` needs (long texts take more than one).
int keyHelpLines(const KeyList& keys);

// Opens the help window over the screen and waits for F1 or Esc; other keys
// are ignored.
void showKeyHelp(const KeyList& keys);

}  // namespace vek
