#include "runtime/screen/key_help.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/base/keys.h"
#include "runtime/screen/message_line.h"
#include "runtime/screen/runtime.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

constexpr uint8_t kBody = 0x30;
constexpr uint8_t kKeyName = 0x70;
constexpr uint8_t kShadow = 0x07;
constexpr int kBoxCol = 5, kBoxCols = 72;
constexpr int kFirstRow = 2, kLastRow = 23;
constexpr int kLabelCol = kBoxCol + 2;
constexpr int kTextEndCol = kBoxCol + kBoxCols - 3;  // one blank before the frame
// Frame, blank, the lines, blank, the closing hint, frame.
constexpr int kRowsAroundLines = 5;

const BoxStyle kHelpBox{
    .frame = kDoubleFrame, .attr = kBody, .filled = true, .shadow = kLightShadeShadow, .shadowAttr = kShadow};

int labelWidth(const KeyList& keys) {
  size_t width = 0;
  for (const KeyItem& item : keys.items) width = std::max(width, item.label.size());
  return std::min(static_cast<int>(width), kHelpLabelWidth);
}

int textCol(const KeyList& keys) { return kLabelCol + labelWidth(keys) + 2; }

std::vector<std::string> textLines(const KeyList& keys, const KeyItem& item) {
  return wrapWords(item.help, static_cast<size_t>(kTextEndCol - textCol(keys) + 1));
}

// A key of the help's own, the hint "F1 or Esc closes this help" at `col`.
void drawHint(int row, int col) {
  Screen& s = scr();
  s.put(row, col, "F1", kKeyName);
  s.put(row, col + 2, " or ", kBody);
  s.put(row, col + 6, "Esc", kKeyName);
  s.put(row, col + 9, " closes this help", kBody);
}
constexpr int kHintWidth = 26;

}  // namespace

int keyHelpLines(const KeyList& keys) {
  int lines = 0;
  for (const KeyItem& item : keys.items) lines += static_cast<int>(textLines(keys, item).size());
  return lines;
}

Rect keyHelpBox(const KeyList& keys) {
  int rows = std::min(keyHelpLines(keys), kHelpLines) + kRowsAroundLines;
  int spare = (kLastRow - kFirstRow + 1) - (rows + 1);  // the shadow takes a row
  return Rect{kFirstRow + spare / 2, kBoxCol, rows, kBoxCols};
}

void showKeyHelp(const KeyList& keys) {
  const Rect box = keyHelpBox(keys);
  Window window(Rect{box.row, box.col, box.rows + 1, box.cols + 1}, kBody, /*paintBackground=*/false);
  scr().cursorOff();
  drawBox(box, kHelpBox);
  std::string title = " " + keys.title + " - keys ";
  drawTitle(box, (box.cols - static_cast<int>(title.size())) / 2, title, kBody);

  const int lastLine = box.row + box.rows - 4;
  int row = box.row + 2;
  for (const KeyItem& item : keys.items) {
    if (row > lastLine) break;  // a list too long for the screen is cut, never drawn off it
    std::string label = item.label.substr(0, static_cast<size_t>(kHelpLabelWidth));
    if (item.codes.empty())
      scr().put(row, kLabelCol, label, kBody);  // a class of keys ("letters"), not a key name
    else
      drawKeyLabel(row, kLabelCol, label, kKeyName, kBody);
    for (const std::string& line : textLines(keys, item)) {
      if (row > lastLine) break;
      scr().put(row++, textCol(keys), line, kBody);
    }
  }
  drawHint(box.row + box.rows - 2, box.col + (box.cols - kHintWidth) / 2);

  for (;;) {
    int key = rt().waitAnyKey();
    if (key == kF1 || key == kEsc) return;
  }
}

}  // namespace vek
