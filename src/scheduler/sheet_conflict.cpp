/*
 * Keeps both desks' texts for the places a save found in conflict, and uses row 23 of the sheet to
 * offer whichever text a slot does not hold. Slot fields report each cursor arrival and handled
 * key to a watcher, which receives what showLine needs to choose the line. A slot's state follows
 * from comparing its present text with the stored texts, so no flag records which version it
 * holds. The notes' versions sit in one shared object, filled by met and emptied by the
 * destructor.
 */
#include "scheduler/sheet_conflict.h"

#include <algorithm>
#include <string_view>

#include "runtime/base/values.h"
#include "runtime/screen/message_line.h"
#include "runtime/screen/runtime.h"

namespace vek {

namespace {

constexpr int kLineRow = 23;
constexpr uint8_t kLineColour = 0x0E;  // the colours of the sheet's message line
constexpr uint8_t kSaidColour = 0x0F;
constexpr uint8_t kKeyNameColour = 0x70;
// Row 23: what is said from column 2 (at most 64 characters: "cleared at
// another desk; yours: " and a slot's 32), the key from column 67.
constexpr int kSaidCol = 2;
constexpr int kKeyCol = 67;
// "Take Theirs", the longest label, is 11 characters and so ends exactly in column 80.
constexpr int kKeyLabelCol = 70;
constexpr size_t kMessageWidth = 78;

}  // namespace

NotesConflict& notesConflict() {
  static NotesConflict notes;
  return notes;
}

SlotField::SlotField(int slot, int row, int col, int width, Binding binding, uint8_t attr, uint8_t editAttr,
                     Watcher watcher)
    : EntryField(row, col, width, std::move(binding), attr, editAttr), slot_(slot), watcher_(std::move(watcher)) {}

void SlotField::enter() {
  EntryField::enter();
  watcher_(slot_, text());
}

Field::Outcome SlotField::handle(int key) {
  Outcome outcome = EntryField::handle(key);
  // A key with any other outcome leaves row 23 as it was.
  if (outcome == Outcome::Handled) watcher_(slot_, text());
  return outcome;
}

SheetConflict::~SheetConflict() { notesConflict() = NotesConflict{}; }

// Slot numbers start at 1, array places at 0. Clearing all slots first also forgets what was seen,
// so after a second conflict each text must be shown again.
void SheetConflict::met(const DayMerge& merge, const DayCopy& mine) {
  ++met_;
  slots_.fill(Slot{});
  for (int slot : merge.conflicts) {
    Slot& s = slots_[slot - 1];
    s.marked = true;
    s.yours = std::string(mine.record.APPOINTMENT[slot - 1].raw());
    s.theirs = std::string(merge.day.record.APPOINTMENT[slot - 1].raw());
  }
  for (int slot = 1; slot <= static_cast<int>(slots_.size()); ++slot) markSlot(slot, slots_[slot - 1].marked);
  NotesConflict& notes = notesConflict();
  notes = NotesConflict{};
  if (merge.notesConflict) notes = NotesConflict{true, mine.notes, merge.day.notes};
}

void SheetConflict::markSlot(int slot, bool marked) {
  auto& field = static_cast<EntryField&>(form_.field(slot));
  field.setColours(marked ? kConflictMark : attr_, marked ? kConflictMarkEditing : editAttr_);
}

void SheetConflict::showLine(int slot, const std::string& text) {
  if (!open()) return;
  Slot& s = slots_[slot - 1];
  if (s.marked) {
    std::string cleared = isBlank(s.theirs) ? "cleared at another desk" : "";
    // The field's text is padded to the stored width before comparing, so missing trailing blanks
    // do not make it differ.
    if (pad(text, s.yours.size()) == s.yours) {
      drawLine(cleared.empty() ? "another desk's: " + clip(s.theirs) : cleared, "Take Theirs");
      return;
    }
    std::string own = isBlank(s.yours) ? "you had cleared it" : "yours: " + clip(s.yours);
    drawLine(cleared.empty() ? own : cleared + "; " + own, "Take Yours");
    // Set only here, where this desk's own text is the one on offer; the branch above shows the
    // other desk's.
    s.seen = true;
    return;
  }
  if (notesOpen()) {
    const char* how = isBlank(notesConflict().theirs) ? "cleared" : "changed";
    drawLine(std::string("the notes were ") + how + " at another desk; in F5, F7 brings yours or both", "");
    return;
  }
  putBackRule();
}

// Anything other than this desk's text, even a newly typed third one, is answered with this
// desk's, so repeated F7 swaps between the two stored texts.
std::optional<std::string> SheetConflict::otherText(int slot, const std::string& text) const {
  const Slot& s = slots_[slot - 1];
  if (!s.marked) return std::nullopt;
  return pad(text, s.yours.size()) == s.yours ? s.theirs : s.yours;
}

int SheetConflict::unseenSlot() const {
  for (int slot = 1; slot <= static_cast<int>(slots_.size()); ++slot) {
    const Slot& s = slots_[slot - 1];
    if (!s.marked || s.seen) continue;
    const auto& field = static_cast<const EntryField&>(form_.field(slot));
    // A slot already holding this desk's text loses nothing in a save, so it is passed over even
    // if unseen.
    if (pad(field.text(), s.yours.size()) != s.yours) return slot;
  }
  return 0;
}

std::string SheetConflict::unseenNotice(int slot, const std::string& slotTime) {
  // For a blank time the search gives npos; min turns that into the length, so substr returns an
  // empty string instead of throwing. " 8:15" gives "the 8:15 slot", a blank time "slot 7".
  std::string time = slotTime.substr(std::min(slotTime.size(), slotTime.find_first_not_of(' ')));
  std::string name = time.empty() ? "slot " + std::to_string(slot) : "the " + time + " slot";
  constexpr std::string_view kPrompts[] = {" and press F2 again", ", then F2 again", ""};
  return layOutMessage("check " + name + " too: yours is shown above (F7 takes it)", kPrompts, kMessageWidth)
      .front();
}

// Row 23 saying `said`, with the take key and `keyLabel` after it unless
// that is empty.
void SheetConflict::drawLine(const std::string& said, const std::string& keyLabel) {
  Screen& s = scr();
  // Saved only when no line covers the row yet; saving again would keep our own message as the
  // rule.
  if (!rule_) rule_ = s.save(Rect{kLineRow, 1, 1, kCols});
  s.fill(Rect{kLineRow, 1, 1, kCols}, ' ', kLineColour);
  s.put(kLineRow, kSaidCol, said, kSaidColour);
  if (keyLabel.empty()) return;
  s.put(kLineRow, kKeyCol, kTakeOtherKeyName, kKeyNameColour);
  s.put(kLineRow, kKeyLabelCol, keyLabel, kLineColour);
}

void SheetConflict::putBackRule() {
  if (!rule_) return;
  scr().restore(*rule_);
  rule_.reset();
}

}  // namespace vek
