// The daily sheet after a save met another desk's changes to the same slots
// or notes (a conflict). The sheet then shows the other desk's text in those
// places; this module keeps what this desk had typed within reach. Every slot
// in conflict is marked in a colour of its own. With the cursor on one, row 23
// shows the text the slot does not hold (this desk's, or the other desk's once
// this desk's was taken back) and F7 puts it in the slot; a slot the other
// desk cleared says so. Row 24 names what conflicted. The notes keep both
// versions for the notes editor, where F7 swaps them, and the notes indicator
// is marked. Before the next F2 saves, every slot whose own text it would
// drop must have shown that text on row 23.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/base/keys.h"
#include "runtime/screen/form.h"
#include "runtime/screen/screen.h"
#include "scheduler/day_merge.h"

namespace vek {

// The key that takes the other text of a place in conflict; no screen of the
// scheduler used it before.
constexpr int kTakeOtherKey = kF7;
constexpr const char* kTakeOtherKeyName = "F7";
// A slot in conflict (bright white on magenta, a colour the sheet has no other
// use for), and the same slot with the cursor in it; the notes indicator takes
// the first while the notes are in conflict.
constexpr uint8_t kConflictMark = 0x5F;
constexpr uint8_t kConflictMarkEditing = 0x0D;

// The notes of a day in conflict while the sheet shows the conflict: what this
// desk had at its F2 and what the other desk stored, each the memo's full size.
struct NotesConflict {
  bool open = false;
  std::string yours;
  std::string theirs;
};
// The one there is, as there is one appointment record buffer.
NotesConflict& notesConflict();

// The entry field of one slot, which tells `watcher` when the cursor comes
// into it and after every key it takes, with the text it then holds.
class SlotField : public EntryField {
 public:
  using Watcher = std::function<void(int slot, const std::string& text)>;
  SlotField(int slot, int row, int col, int width, Binding binding, uint8_t attr, uint8_t editAttr,
            Watcher watcher);
  void enter() override;
  Outcome handle(int key) override;

 private:
  int slot_;
  Watcher watcher_;
};

class SheetConflict {
 public:
  // `form` holds the sheet's 40 SlotFields as fields 1 to 40, in `attr` and
  // `editAttr` when not marked.
  SheetConflict(Form& form, uint8_t attr, uint8_t editAttr) : form_(form), attr_(attr), editAttr_(editAttr) {}
  ~SheetConflict();
  SheetConflict(const SheetConflict&) = delete;
  SheetConflict& operator=(const SheetConflict&) = delete;

  bool open() const { return met_ > 0; }
  bool marked(int slot) const { return slots_[slot - 1].marked; }
  bool notesOpen() const { return notesConflict().open; }

  // A save met conflicts. `mine` is the day as this sheet had it at F2,
  // `merge` the day it shows now. Marks the slots in conflict (and unmarks
  // those of a conflict before) and keeps both texts of every place.
  void met(const DayMerge& merge, const DayCopy& mine);
  // Row 24 after the conflict just met.
  std::string notice(const DayMerge& merge) const { return conflictNotice(merge, met_); }

  // Row 23 for the cursor on `slot`, which holds `text`: the other text of a
  // marked slot, else a word on the notes in conflict, else the rule as the
  // sheet drew it.
  void showLine(int slot, const std::string& text);
  // F7 on `slot` holding `text`: the text to put in instead; none when the
  // slot is not marked.
  std::optional<std::string> otherText(int slot, const std::string& text) const;

  // A marked slot that still holds the other desk's text and whose own text
  // row 23 has not shown (the cursor never came to it): the next F2 goes
  // there first. 0 when there is none.
  int unseenSlot() const;
  // What row 24 says then; `slotTime` names the slot (" 8:15", blank for no time).
  static std::string unseenNotice(int slot, const std::string& slotTime);

 private:
  struct Slot {
    bool marked = false;
    bool seen = false;  // row 23 has shown its other text
    std::string yours;   // the slot's 32 characters as this desk had them
    std::string theirs;  // and as the other desk stored them
  };
  void markSlot(int slot, bool marked);
  void drawLine(const std::string& said, const std::string& keyLabel);
  void putBackRule();

  Form& form_;
  uint8_t attr_, editAttr_;
  int met_ = 0;  // conflicts met since the sheet opened
  std::array<Slot, 40> slots_{};
  std::optional<Screen::Saved> rule_;  // row 23 as the sheet drew it, while a line covers it
};

}  // namespace vek
