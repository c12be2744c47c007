// A screen's keys, declared once: each key with the label and text its key
// legend shows (where, and in which colours, the screen's layout says) and
// the longer text of the F1 help, which also names the keys the legend
// leaves out (Enter, Esc, the editing keys). The legend is drawn from the
// declaration, and while the screen's KeyStrip lives F1 in the key wait opens
// that help over it (key_help.h) instead of reaching the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// One key of a screen, or keys the screen treats alike ("Up, Down").
struct KeyItem {
  std::vector<int> codes = {};  // the key codes it stands for; empty for a class of keys ("letters")
  // The key's name as the legend and the help show it (code page 437). Its
  // blanks, commas and hyphens join key names ("Ctrl-PgUp", "\x19 \x18") and
  // are drawn in the text colour, the names in the key colour.
  std::string label = {};
  std::string help = {};  // what the key does, for the help window
  int labelCol = 0;       // where the legend shows the label; 0: in the help only
  std::string text = {};  // the legend's text after the label ("Save Appointments")
  int textCol = 0;
};

// Where a screen's legend goes and in which colours.
struct KeyLegend {
  int row = 24;
  // Blanked in the text colour before the keys are drawn; 0 columns: nothing.
  int fromCol = 1, cols = 80;
  uint8_t keyAttr = 0x70;  // black on light grey, the key names of every legend
  uint8_t textAttr = 0x0E;
};

// The keys of one screen.
struct KeyList {
  std::string title = {};                // the screen's name, in the help window's frame
  std::optional<KeyLegend> legend = {};  // none: the screen shows no legend (the menus)
  std::vector<KeyItem> items = {};       // in the order the help lists them
};

// Draws a key label at (row, col): its key names in keyAttr, what joins them
// in textAttr.
void drawKeyLabel(int row, int col, std::string_view label, uint8_t keyAttr, uint8_t textAttr);

// The keys of the screen on show: draws its legend and, while it lives, is
// the strip whose help F1 opens (the innermost strip alive wins, so a window
// over a screen has its own keys and hands them back when it closes).
class KeyStrip {
 public:
  explicit KeyStrip(KeyList keys);
  ~KeyStrip();
  KeyStrip(const KeyStrip&) = delete;
  KeyStrip& operator=(const KeyStrip&) = delete;

  const KeyList& keys() const { return keys_; }
  // Whether an item of the strip stands for this key code.
  bool describes(int code) const;
  // Draws the legend (nothing for a strip without one).
  void draw() const;
  // Shows the help window until F1 or Esc; the screen is then as it was.
  void showHelp() const;

 private:
  KeyList keys_;
};

}  // namespace vek
