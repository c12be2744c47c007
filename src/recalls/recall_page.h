// The recall list held in memory for one visit: the recalls of the range in
// patient order, the page of twelve rows shown of them, and what the keys of
// the list do to it (paging and scrolling with their clamps, Del, labels,
// letters, dialing).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recalls/recall_search.h"
#include "runtime/screen/form.h"
#include "runtime/screen/window.h"

namespace vek {

constexpr int kRecallRows = 12;
constexpr int kRecallFirstRow = 7;  // screen row of list row 1
constexpr int kRecallFromCol = 9, kRecallToCol = 72;
// The three cyan columns of a list row: name, date, identifier.
constexpr int kRecallBands[3][2] = {{10, 41}, {43, 54}, {56, 71}};

// Blanks the twelve list rows, keeping their colours.
void blankRecallRows();

class RecallPage {
 public:
  explicit RecallPage(ListField& list) : list_(list) {}

  // Reads the recalls of the range from RECALLS.DAT onto the first page.
  void load();
  // Draws the page from `top`, after clamping it, with the count.
  void draw();
  // Carries out a key of the list and draws the page; false for a key the
  // list does not handle.
  bool handle(int key);

  // Takes down the reason told on row 24; at the next key the list acts on.
  void clearNotice();

  bool empty() const { return entries_.empty(); }
  int count() const { return static_cast<int>(entries_.size()); }
  int top() const { return top_; }

 private:
  static Rect area();
  void highlight(int row);
  const RecallEntry& highlighted() const { return entries_[top_ + list_.row() - 2]; }
  void unmark();
  void printLabel();
  void dial(bool home);
  // Tells why PATIENT.DAT cannot be read: always after a key that needed the
  // patient, after a redraw only when the desk was not just told so.
  void tellUnreadable(const std::string& why, bool always);
  // After the highlighted patient could not be read: why, on row 24.
  void tellNotRead();
  void tell(const std::string& why);

  ListField& list_;
  std::vector<RecallEntry> entries_;
  int top_ = 1;
  std::string told_;  // the reason last told, until a page reads every name again
  std::unique_ptr<Window> notice_;  // the reason on row 24 until the next key
};

}  // namespace vek
