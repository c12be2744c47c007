// MAIL_MERGE: asks for a letter file and prints it once for every recall in
// the range, in date order, with the patient's name and address merged in.
// All letters go to the printer as one job.
#include "recalls/mail_merge.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "recalls/merge_engine.h"
#include "recalls/recall_search.h"
#include "recalls/recall_support.h"
#include "runtime/keyed/flat_file.h"
#include "runtime/screen/form.h"
#include "runtime/screen/glyphs.h"
#include "runtime/base/keys.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/base/values.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

constexpr uint8_t kBox = 0x47;
constexpr uint8_t kShadow = 0x07;
constexpr uint8_t kEntry = 0x4F;
constexpr uint8_t kEditing = 0x70;
constexpr uint8_t kLine = 0x0E;

// A letter is a page or two of text; anything far bigger is the wrong file,
// and would only fill the printer queue.
constexpr int64_t kLetterLimit = 1 << 20;

// The selection box: raised by a double line on its right and bottom, on a
// medium shade.
const BoxStyle kSelectionBox{.frame = kDoubleLowerRightFrame,
                             .attr = kBox,
                             .filled = true,
                             .shadow = kMediumShadeShadow,
                             .shadowAttr = kShadow};

// The prompt's keys: row 24 names Esc, the help the editing keys too.
const KeyList kLetterKeys{
    .title = "Letter file",
    .legend = KeyLegend{},
    .items = {
        {.codes = {kEsc}, .label = "Esc", .help = "leaves without printing", .labelCol = 37, .text = "Exit",
         .textCol = 41},
        {.label = "typing",
         .help = "Letter Path: the folder, ending in /, or empty for the office's own; Name: the letter file"},
        {.codes = {kEnter, kDown, kTab}, .label = "Enter, Down, Tab",
         .help = "from Letter Path on to Name; on Name, prints a letter for every recall of the range (a name "
                 "that cannot be opened is emptied)"},
        {.codes = {kUp, kShiftTab}, .label = "Up, Shift-Tab", .help = "back to Letter Path"},
        {.codes = {kLeft, kRight, kHome, kEnd}, .label = "Left, Right, Home, End", .help = "move in the field"},
        {.codes = {kBackspace, kDel}, .label = "Backspace, Del", .help = "delete before or under the cursor"},
        {.codes = {kIns}, .label = "Ins", .help = "switches between inserting and typing over"},
    }};

void drawSelection(const Window& w, const KeyStrip& keys) {
  drawBox(Rect{8, 22, 8, 38}, kSelectionBox);
  w.text(9, 27, "Select Letter for Mail-Merge", kBox);
  w.text(10, 25, glyph::repeated(glyph::kDoubleHorizontal, 32), kBox);
  w.text(12, 25, "Letter Path", kBox);
  w.text(13, 32, "Name", kBox);
  keys.draw();
}

enum class LetterRead { Read, CannotOpen, TooBig };

// Reads the whole letter at once: a letter is printed thousands of times.
LetterRead readLetter(const std::string& path, std::string* letter) {
  // The flat file refuses anything but a plain file, so a pipe or a device in
  // the letter's place cannot make the open wait for ever.
  if (path.empty()) return LetterRead::CannotOpen;
  FlatFile file;
  if (file.open(path, 1) != 0) return LetterRead::CannotOpen;
  if (file.records() > kLetterLimit) return LetterRead::TooBig;
  if (!file.readAll(letter)) return LetterRead::CannotOpen;
  return LetterRead::Read;
}

// A path as typed is taken from the data directory, where the office's files live.
std::string resolve(const std::string& typed) {
  if (typed.empty() || typed[0] == '/' || currentEnv().dataDirectory() == ".") return typed;
  return currentEnv().dataDirectory() + "/" + typed;
}

// Lets the user choose the letter file; false on Esc.
bool chooseLetter(std::string* letter) {
  std::string letterDirectory(20, ' ');
  std::string letterName(12, ' ');
  Window w(Rect{8, 1, 17, 80}, kLine, false);
  KeyStrip keys(kLetterKeys);
  drawSelection(w, keys);
  Form form;
  form.addEntry(12, 37, 20, bindText(&letterDirectory), kEntry, kEditing);
  EntryField& name = form.addEntry(13, 37, 12, bindText(&letterName), kEntry, kEditing);
  form.alert(kEsc);
  form.display();
  for (;;) {
    int key = form.accept();
    if (key == kEsc) return false;
    if (form.lastField() != 2) continue;
    // No separator goes between the two: a folder is typed with its own.
    std::string path = clip(letterDirectory) + clip(letterName);
    switch (readLetter(resolve(path), letter)) {
      case LetterRead::Read: return true;
      case LetterRead::TooBig:
        rt().message(clip(letterName) + " is over 1 MB: not a letter file");
        break;
      case LetterRead::CannotOpen: break;
    }
    letterName.assign(12, ' ');
    name.display();
    form.select(2);
  }
}

// The recalls of the range in date order (RCL_KEY's, which orders recalls of
// one date by record number), from the key fields the store keeps beside
// the records.
std::vector<RecallEntry> recallsInDateOrder(std::string* why) {
  std::vector<RecallEntry> recalls;
  RecallRecord from{}, to{};
  from.DATE = FROM_DATE;
  to.DATE = TO_DATE;
  if (!RECALLS_DAT.keyFieldsBetween(RCL_RCL_KEY, &from, &to, {"PAT_ID", "DATE"},
                                    [&](int64_t record, const int64_t* values) {
                                      recalls.push_back(RecallEntry{record, values[0], static_cast<int32_t>(values[1])});
                                    })) {
    *why = RECALLS_DAT.errorText();
    return {};
  }
  std::sort(recalls.begin(), recalls.end(), [](const RecallEntry& a, const RecallEntry& b) {
    return a.date != b.date ? a.date < b.date : a.record < b.record;
  });
  return recalls;
}

// The merge lines of every recall in the range, in date order; counts the
// recalls whose patient is not in the patient file. A file that cannot be
// read sets `why`, and then no letter is to be printed: a run with letters
// silently missing would pass for a whole one.
std::vector<MergeLines> mergeLinesOfRange(int* skipped, std::string* why) {
  // Thousands of records read: one snapshot of each file for them all.
  SharedReads recallReads(RECALLS_DAT);
  SharedReads patientReads(PATIENT_DAT);
  const std::vector<RecallEntry> recalls = recallsInDateOrder(why);
  if (!why->empty()) return {};
  // The patients are read in the order of their key, each part of the file
  // once, and their lines put back in date order.
  std::vector<size_t> byPatient(recalls.size());
  for (size_t i = 0; i < byPatient.size(); ++i) byPatient[i] = i;
  std::sort(byPatient.begin(), byPatient.end(),
            [&](size_t a, size_t b) { return recalls[a].patient < recalls[b].patient; });
  std::vector<MergeLines> lines(recalls.size());
  std::vector<bool> found(recalls.size(), false);
  for (size_t i : byPatient) {
    if (readPatient(recalls[i].patient)) {
      lines[i] = mergeLinesOf(addresseeOf(PAT));
      found[i] = true;
    } else if (PATIENT_DAT.error() != kErrNoRecord) {
      *why = PATIENT_DAT.errorText();  // not a patient who has gone: the file cannot be read
      return {};
    } else {
      ++*skipped;
    }
  }
  std::vector<MergeLines> inDateOrder;
  inDateOrder.reserve(recalls.size() - static_cast<size_t>(*skipped));
  for (size_t i = 0; i < recalls.size(); ++i)
    if (found[i]) inDateOrder.push_back(std::move(lines[i]));
  return inDateOrder;
}

// Prints the letters into one job, named with their number; returns how many
// recalls were skipped because their patient is not in the patient file.
int printLetters(const std::string& letter) {
  int skipped = 0;
  std::string why;
  std::vector<MergeLines> addressees = mergeLinesOfRange(&skipped, &why);
  if (!why.empty()) {
    rt().failure("The letters were not printed: " + why);
    return 0;
  }
  if (addressees.empty()) return skipped;
  Printer& printer = rt().printer();
  if (Status s = printer.openReport("VEK_MNU recall letters (" + std::to_string(addressees.size()) + ")"); !s.ok()) {
    rt().failure("Cannot print the letters: " + s.text);
    return skipped;
  }
  // The letters are merged where the job is then written, while the clock
  // goes on: tens of megabytes, made whole and handed over as they are, not
  // copied again, nor moved from one processor's cache to another's.
  Status printed;
  rt().whileTicking([&] {
    std::string job;
    for (const MergeLines& merge : addressees) {
      appendMerged(letter, merge, &job);
      job += "\f\r";
    }
    printer.printOwned(std::move(job));
    printed = printer.closeReport();
  });
  if (!printed.ok()) rt().failure("The letters were not printed: " + printed.text);
  return skipped;
}

}  // namespace

void MAIL_MERGE() {
  std::string letter;
  if (!chooseLetter(&letter)) return;
  call("PRNREADY");
  int skipped;
  {
    Window notice(Rect{24, 1, 1, 80}, kLine);
    notice.text(24, 34, "...");
    notice.text(24, 38, "Working");
    notice.text(24, 46, "...");
    rt().present();
    skipped = printLetters(letter);
  }
  if (skipped > 0)
    rt().message(std::to_string(skipped) + (skipped == 1 ? " letter" : " letters") +
                 " not printed: patient not in the PATIENT file");
}

}  // namespace vek
