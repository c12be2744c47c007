/*
 * Scripts one round trip through a screen's F1 help and checks it at three points. The step before
 * F1 copies the cells, the cursor and the key list into a shared Before; the step after F1 holds
 * the window against that list, and the step after closeKey holds the whole screen against that
 * copy. The help text is read back from the terminal's cells, so the checks judge what is really
 * shown.
 */
#include "support/key_help_script.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/screen/key_help.h"
#include "runtime/screen/runtime.h"

namespace vek {

namespace {

// Rows and columns count from 1 here and in Rect, while the grid counts from 0.
std::string rowText(const CellGrid& cells, int row, int col, int count) {
  std::string s;
  for (int c = col; c < col + count; ++c) s.push_back(static_cast<char>(cells[row - 1][c - 1].ch));
  return s;
}

std::string squeezed(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// What the test remembers of the screen before F1.
struct Before {
  CellGrid cells{};
  CursorState cursor{};
  KeyList keys;
};

}  // namespace

std::string shownHelpText(const ScriptedTerminal& term) {
  const KeyStrip* strip = rt().keyStrip();
  if (!strip) return "";
  const Rect box = keyHelpBox(strip->keys());
  const CellGrid& cells = term.shown();
  // The double frame's corners say whether the window is there.
  if (cells[box.row - 1][box.col - 1].ch != 0xC9 ||
      cells[box.row + box.rows - 2][box.col + box.cols - 2].ch != 0xBC)
    return "";
  std::string text;
  // The frame's own rows are left out: a box at row 5 with 10 rows is read from 6 to 13. The blank
  // after each row keeps words apart where the text wraps.
  for (int row = box.row + 1; row < box.row + box.rows - 1; ++row)
    text += rowText(cells, row, box.col + 1, box.cols - 2) + " ";
  return squeezed(text);
}

void scriptKeyHelp(ScriptedTerminal& term, const std::string& title, const std::vector<int>& keys, int closeKey,
                   const std::vector<std::string>& mentions) {
  auto before = std::make_shared<Before>();
  term.then([&term, before, title, keys] {
    const KeyStrip* strip = rt().keyStrip();
    // A failed ASSERT leaves only this step; the later ones still run, with an empty Before.
    ASSERT_NE(strip, nullptr) << "no key strip in use on the screen of " << title;
    EXPECT_EQ(strip->keys().title, title);
    for (int key : keys) EXPECT_TRUE(strip->describes(key)) << title << " leaves out key 0x" << std::hex << key;
    before->cells = term.shown();
    before->cursor = term.shownCursor();
    before->keys = strip->keys();
  });
  term.key(kF1).then([&term, before, mentions] {
    const KeyList& strip = before->keys;
    const std::string help = shownHelpText(term);
    ASSERT_FALSE(help.empty()) << "F1 opened no help window";
    const Rect box = keyHelpBox(strip);
    EXPECT_GE(box.row, 2);
    EXPECT_LE(box.row + box.rows, 23);  // the shadow's row included
    EXPECT_NE(rowText(term.shown(), box.row, box.col, box.cols).find(" " + strip.title + " - keys "), std::string::npos);
    // Each key in the order of the strip, its name and then all of its text.
    size_t at = 0;
    for (const KeyItem& item : strip.items) {
      const std::string entry = squeezed(item.label + " " + item.help);
      // Searching from the end of the last entry found makes a wrong order fail too. A missing
      // entry leaves `at` alone, so the following ones are still looked for.
      size_t found = help.find(entry, at);
      EXPECT_NE(found, std::string::npos) << "the help lacks: " << entry << "\nit reads: " << help;
      if (found != std::string::npos) at = found + entry.size();
    }
    EXPECT_NE(help.find("F1 or Esc closes this help"), std::string::npos);
    for (const std::string& m : mentions) EXPECT_NE(help.find(m), std::string::npos) << "the help lacks: " << m;
    for (int row : {24, 25})
      EXPECT_EQ(rowText(term.shown(), row, 1, 80), rowText(before->cells, row, 1, 80)) << "row " << row;
    EXPECT_FALSE(term.shownCursor().visible);
  });
  term.key(closeKey).then([&term, before] {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        const Cell& now = term.shown()[r - 1][c - 1];
        const Cell& was = before->cells[r - 1][c - 1];
        if (!(now == was)) {
          // The first differing cell ends the step, so a spoiled screen gives one failure and not
          // one per cell.
          ADD_FAILURE() << "after the help row " << r << " col " << c << " shows " << std::hex << int(now.ch) << "/"
                        << int(now.attr) << ", was " << int(was.ch) << "/" << int(was.attr);
          return;
        }
      }
    EXPECT_EQ(term.shownCursor(), before->cursor);
  });
}

}  // namespace vek
