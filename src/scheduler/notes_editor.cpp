// NOTE_FLD: the notes of one appointment day, edited in a window over the
// daily sheet. It works on the memo buffer only; the notes reach APPOINTS.DAT
// when the sheet saves the day. While the sheet shows a conflict of the notes
// with another desk, F7 offers the other desk's notes, this desk's and both.
#include "scheduler/notes_editor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "runtime/screen/form.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/screen/window.h"
#include "scheduler/sheet_conflict.h"

namespace vek {

namespace {

constexpr uint8_t kDefault = 0x0E;
constexpr uint8_t kFrame = 0x4F;
constexpr uint8_t kMargin = 0x70;
constexpr uint8_t kArea = 0x30;

// The notes' frame: a double line on top carrying the title, single below.
constexpr Rect kNotesBox{7, 4, 12, 74};
const BoxStyle kNotesBoxStyle{.frame = kDoubleTopFrame, .attr = kFrame};

// The notes' keys: row 24 names F2 and Esc, the help the editing keys too.
const KeyList kNotesKeys{
    .title = "Notes",
    .legend = KeyLegend{},
    .items = {
        {.codes = {kF2}, .label = "F2", .help = "takes the notes onto the sheet; they are saved with the sheet's F2",
         .labelCol = 2, .text = "Save Note", .textCol = 5},
        {.codes = {kEsc}, .label = "Esc", .help = "leaves the notes as they were before the window opened",
         .labelCol = 72, .text = "Quit", .textCol = 76},
        {.codes = {kF7}, .label = "F7",
         .help = "after a conflict: the other desk's notes, yours, or both, in turn"},
        {.label = "typing", .help = "types into the notes: 18 lines of 70 characters, 8 in view"},
        {.codes = {kUp, kDown, kLeft, kRight}, .label = "Up, Down, Left, Right", .help = "move the cursor"},
        {.codes = {kPgUp, kPgDn}, .label = "PgUp, PgDn", .help = "8 lines back, 8 lines on"},
        {.codes = {kHome, kEnd}, .label = "Home, End", .help = "the start, the end of the line"},
        {.codes = {kCtrlHome}, .label = "Ctrl-Home", .help = "the start of the notes"},
        {.codes = {kEnter}, .label = "Enter", .help = "the start of the next line"},
        {.codes = {kBackspace, kDel}, .label = "Backspace, Del", .help = "delete before or under the cursor"},
        {.codes = {kIns}, .label = "Ins", .help = "switches between inserting and typing over"},
    }};

void drawNotesWindow(const KeyStrip& keys) {
  drawBox(kNotesBox, kNotesBoxStyle);
  drawTitle(kNotesBox, 3, " NOTES ", kFrame);
  scr().fill(Rect{8, 5, 10, 72}, ' ', kMargin);
  keys.draw();
}

constexpr size_t kNotesCols = 70;
constexpr size_t kNotesLines = sizeof APP_COMMENTS / kNotesCols;

// The notes' lines of 70 columns, up to the last that holds anything.
std::vector<std::string> notesLines(const std::string& notes) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < notes.size(); at += kNotesCols) lines.push_back(pad(notes.substr(at, kNotesCols), kNotesCols));
  while (!lines.empty() && isBlank(lines.back())) lines.pop_back();
  return lines;
}

// The other desk's notes followed by the lines of this desk's that they lack;
// none when the two do not fit the notes together.
std::optional<std::string> bothNotes(const std::string& theirs, const std::string& yours) {
  const std::vector<std::string> theirLines = notesLines(theirs);
  std::vector<std::string> both = theirLines;
  for (const std::string& line : notesLines(yours))
    if (!isBlank(line) && std::find(theirLines.begin(), theirLines.end(), line) == theirLines.end())
      both.push_back(line);
  if (both.size() > kNotesLines) return std::nullopt;
  std::string text;
  for (const std::string& line : both) text += line;
  return pad(text, sizeof APP_COMMENTS);
}

// While the sheet shows a conflict of the notes, the editor offers the other
// desk's notes, this desk's, and both together: F7 puts the next of them into
// the area, and row 24 says which the area shows and which F7 brings.
class NotesChoice {
 public:
  NotesChoice(const Window& w, MemoField& area) : w_(w), area_(area) {
    const NotesConflict& c = notesConflict();
    if (!c.open) return;
    versions_ = {{c.theirs, "Other Desk's Notes", "showing the other desk's notes"},
                 {c.yours, "Your Notes", "showing your notes"}};
    if (std::optional<std::string> both = bothNotes(c.theirs, c.yours))
      versions_.push_back({*both, "Both Desks' Notes", "showing both desks' notes"});
    // The area starts from whichever the sheet holds, the other desk's unless
    // one was taken before.
    for (size_t i = 0; i < versions_.size(); ++i)
      if (area_.text() == versions_[i].text) shown_ = i;
    draw();
  }
  bool offered() const { return !versions_.empty(); }
  void next() {
    shown_ = (shown_ + 1) % versions_.size();
    area_.setText(versions_[shown_].text);
    draw();
  }

 private:
  struct Version {
    std::string text;
    const char* keyLabel;  // what F7 brings when this one is next
    const char* shown;     // what row 24 says while it is shown
  };
  void draw() const {
    scr().fill(Rect{24, 15, 1, 56}, ' ', kDefault);
    drawKeyLabel(24, 17, kTakeOtherKeyName, KeyLegend{}.keyAttr, kDefault);
    w_.text(24, 20, versions_[(shown_ + 1) % versions_.size()].keyLabel);
    w_.text(24, 40, versions_[shown_].shown);
  }
  const Window& w_;
  MemoField& area_;
  std::vector<Version> versions_;
  size_t shown_ = 0;
};

}  // namespace

void NOTE_FLD() {
  Window w(Rect{7, 1, 18, 80}, kDefault);
  KeyStrip keys(kNotesKeys);
  drawNotesWindow(keys);
  Form form;
  MemoField& area = form.addMemo(9, 6, 8, 70, sizeof APP_COMMENTS, kArea);
  area.setText(std::string(APP_COMMENTS, sizeof APP_COMMENTS));
  NotesChoice choice(w, area);
  for (;;) {
    form.clearAlerts();
    form.alert(kEsc);
    form.alert(kF2);
    if (choice.offered()) form.alert(kTakeOtherKey);
    int key = form.accept();
    if (key == kEsc) return;
    if (key == kF2) {
      const std::string& text = area.text();
      std::memcpy(APP_COMMENTS, text.data(), std::min(text.size(), sizeof APP_COMMENTS));
      return;
    }
    if (key == kTakeOtherKey) choice.next();
  }
}

}  // namespace vek
