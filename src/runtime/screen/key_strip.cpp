/*
 * Keeps a screen's key declaration and turns it into a legend row, a lookup by key code and the
 * help window. Building a strip registers its address with the runtime and destroying it takes
 * that address off again, so the key wait can reach the innermost strip. Registering draws
 * nothing: the legend appears when draw() is called.
 */
#include "runtime/screen/key_strip.h"

#include <algorithm>
#include <utility>

#include "runtime/screen/key_help.h"
#include "runtime/screen/runtime.h"

namespace vek {

namespace {

bool joinsKeyNames(char c) { return c == ' ' || c == ',' || c == '-'; }

}  // namespace

void drawKeyLabel(int row, int col, std::string_view label, uint8_t keyAttr, uint8_t textAttr) {
  for (size_t i = 0; i < label.size(); ++i)
    scr().putChar(row, col + static_cast<int>(i), static_cast<uint8_t>(label[i]),
                  joinsKeyNames(label[i]) ? textAttr : keyAttr);
}

KeyStrip::KeyStrip(KeyList keys) : keys_(std::move(keys)) { rt().pushKeyStrip(this); }

KeyStrip::~KeyStrip() { rt().popKeyStrip(this); }

bool KeyStrip::describes(int code) const {
  return std::any_of(keys_.items.begin(), keys_.items.end(), [code](const KeyItem& item) {
    return std::find(item.codes.begin(), item.codes.end(), code) != item.codes.end();
  });
}

void KeyStrip::draw() const {
  if (!keys_.legend) return;
  const KeyLegend& line = *keys_.legend;
  Screen& s = scr();
  // Blanked before the labels go on, since a fill afterwards would wipe them.
  if (line.cols > 0) s.fill(Rect{line.row, line.fromCol, 1, line.cols}, ' ', line.textAttr);
  for (const KeyItem& item : keys_.items) {
    if (item.labelCol == 0) continue;
    drawKeyLabel(line.row, item.labelCol, item.label, line.keyAttr, line.textAttr);
    if (!item.text.empty()) s.put(line.row, item.textCol, item.text, line.textAttr);
  }
}

void KeyStrip::showHelp() const { showKeyHelp(keys_); }

}  // namespace vek
