// PAT_RCL: the recall list. It marks every patient whose last appointment lies
// in the chosen range with a recall in RECALLS.DAT, lists the recalls of the
// range a page of twelve at a time, and from there prints letters and address
// labels, dials a patient, and unmarks a recall once it has been dealt with.
#include "recalls/recall_list.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "recalls/recall_page.h"
#include "recalls/recall_search.h"
#include "runtime/screen/form.h"
#include "runtime/screen/glyphs.h"
#include "runtime/base/keys.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/base/values.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

constexpr uint8_t kScreen = 0x0E;
constexpr uint8_t kFrame = 0x17;
constexpr uint8_t kBox = 0x70;
constexpr uint8_t kCellEdge = 0x73;  // the half blocks that edge the cyan columns
constexpr uint8_t kShadow = 0x10;
constexpr uint8_t kBar = 0x1F;
constexpr uint8_t kBlink = 0x8E;
constexpr uint8_t kBright = 0x0F;

// ---- Files ----------------------------------------------------------------

// Opens what the visit needs and closes it again on every way out, a restart
// from the printer prompt included. PATIENT.DAT is normally open from the
// start of the run and is left that way.
class VisitFiles {
 public:
  ~VisitFiles() {
    RECALLS_DAT.close();
    if (openedPatients_) PATIENT_DAT.close();
  }
  // False (with the reason shown) when the list cannot be worked.
  bool open() {
    // PATIENT.DAT stays open for the run (or opens again at its next use when
    // the server was away at start-up); one that was not open at all is
    // opened for this visit.
    if (!PATIENT_DAT.isOpen() && !PATIENT_DAT.reopensOnUse()) {
      if (PATIENT_DAT.open() != kErrNone) return failed(PATIENT_DAT);
      openedPatients_ = true;
    }
    if (RECALLS_DAT.openOrCreate() != kErrNone) return failed(RECALLS_DAT);
    return true;
  }

 private:
  static bool failed(const KeyedFile& f) {
    rt().message(f.errorText());
    return false;
  }
  bool openedPatients_ = false;
};

// ---- Drawing --------------------------------------------------------------

// The list's keys: row 24 names those that act on a recall, the help the
// moving keys too.
const KeyList kRecallKeys{
    .title = "Recall list",
    .legend = KeyLegend{},
    .items = {
        {.codes = {kDel}, .label = "Del",
         .help = "unmarks the highlighted recall, without asking", .labelCol = 2,
         .text = "Unmark", .textCol = 6},
        {.codes = {kF3}, .label = "F3", .help = "prints a letter for every recall of the range",
         .labelCol = 13, .text = "Print Letter", .textCol = 16},
        {.codes = {kF5}, .label = "F5", .help = "prints the highlighted patient's address label", .labelCol = 29,
         .text = "Print Label", .textCol = 32},
        {.codes = {kF4}, .label = "F4", .help = "dials the highlighted patient's home number", .labelCol = 44,
         .text = "Dial Home", .textCol = 47},
        {.codes = {kF6}, .label = "F6", .help = "dials the highlighted patient's office number", .labelCol = 57,
         .text = "Dial Office", .textCol = 60},
        {.codes = {kF10}, .label = "F10", .help = "back to the patients menu", .labelCol = 72, .text = "Exit",
         .textCol = 76},
        {.codes = {kUp, kDown}, .label = "Up, Down",
         .help = "move the bar; at the top or bottom of the page the list scrolls a line"},
        {.codes = {kPgUp, kPgDn}, .label = "PgUp, PgDn", .help = "the page before, the page after"},
        {.codes = {kCtrlPgUp, kCtrlPgDn}, .label = "Ctrl-PgUp, Ctrl-PgDn",
         .help = "the first page, the last page (Alt-PgUp, Alt-PgDn do the same)"},
        {.codes = {kEsc}, .label = "Esc",
         .help = "reads the list again: what another desk marked or unmarked shows then"},
    }};

// The list's box, standing on full blocks.
const BoxStyle kListBox{
    .frame = kSingleFrame, .attr = kBox, .filled = true, .shadow = kBlockShadow, .shadowAttr = kShadow};

void drawScreen(const KeyStrip& keys) {
  Screen& s = scr();
  s.fill(Rect{1, 1, 24, 80}, ' ', kScreen);
  s.fill(Rect{1, 1, 1, 23}, glyph::kLightShade, kScreen);
  s.putChar(1, 24, glyph::kPointerRight, kScreen);
  s.putChar(1, 58, glyph::kPointerLeft, kScreen);
  s.fill(Rect{1, 59, 1, 22}, glyph::kLightShade, kScreen);
  s.put(1, 27, "P A T I E N T   R E C A L L S", kScreen);
  s.put(2, 1, std::string(80, '_'), kScreen);

  s.fill(Rect{3, 1, 20, 80}, ' ', kFrame);
  for (int r = 3; r <= 22; ++r) {
    uint8_t side = r == 7 ? glyph::kArrowDown : r == 18 ? glyph::kArrowUp : glyph::kVertical;
    s.putChar(r, 1, side, kFrame);
    s.putChar(r, 80, side, kFrame);
  }

  drawBox(Rect{4, 8, 17, 66}, kListBox);

  s.put(5, 10, "_Patient " + std::string(23, '_') + " _Last Appmnt___SS No / ID" + std::string(4, '_'), kBox);
  for (const auto& band : kRecallBands) {
    int width = band[1] - band[0] + 1;
    s.fill(Rect{6, band[0], 1, width}, glyph::kLowerHalf, kCellEdge);
    s.fill(Rect{19, band[0], 1, width}, glyph::kUpperHalf, kCellEdge);
  }
  s.put(22, 58, "Recalls:", kFrame);
  s.fill(Rect{23, 1, 1, 80}, glyph::kLowerHalf, kScreen);
  keys.draw();
}

void showEmptyNotice(int32_t from, int32_t to) {
  Window w(Rect{24, 1, 1, 80}, kScreen);
  w.text(24, 2, "NO RECALLS between");
  w.text(24, 21, formatDate11(from));
  w.text(24, 33, "and");
  w.text(24, 37, formatDate11(to));
  w.text(24, 49, "- Press any key to continue");
  w.text(24, 77, "...");
  scr().paint(Rect{24, 2, 1, 46}, kBright);
  rt().beep();
  rt().waitAnyKey();
}

// ---- The search -----------------------------------------------------------

// Marks the patients due, with the search notice and its progress figure on
// the message line while the patient file is read.
void searchForRecalls() {
  Window notice(Rect{24, 1, 1, 80}, kScreen);
  notice.text(24, 21, "...", kBlink);
  notice.text(24, 25, "Checking PATIENT file for Recalls");
  notice.text(24, 59, "...", kBlink);
  rt().present();
  int shownPercent = -1;
  markDueRecalls([&](int64_t read, int64_t total) {
    int percent = static_cast<int>(read * 100 / std::max<int64_t>(total, read));
    if (percent == shownPercent) return;
    char text[24];
    std::snprintf(text, sizeof text, "%3d%% checked", percent);
    notice.text(24, 63, text);
    rt().present();
    shownPercent = percent;
  });
}

// ---- The visit ------------------------------------------------------------

// Asked of the store, since the file may be tables on a database server.
bool patientFileExists() {
  PatientRecord scratch;
  KeyedFile probe(patientLayout(), &scratch);
  return probe.open() != kErrNotFound;
}

}  // namespace

void PAT_RCL() {
  // PATIENT.DAT stays open from the start of the run, so its absence shows on
  // disk rather than in an open's error code.
  if (!patientFileExists()) {
    showEmptyNotice(0, 0);
    return;
  }
  VisitFiles files;
  if (!files.open()) return;

  Window screen(Rect{1, 1, 24, 80}, kScreen);
  KeyStrip keys(kRecallKeys);
  drawScreen(keys);
  blankRecallRows();
  scr().put(22, 67, formatNumber(0, 4), kFrame);
  scr().cursorOff();
  call("LGR_DAT");
  searchForRecalls();

  Form form;
  form.addPlaceholder();
  ListField& list = form.addList(kRecallFirstRow, kRecallRows, kRecallFromCol, kRecallToCol, kBar);
  for (int key : {kF2, kF3, kF4, kF5, kF6, kF10}) form.alert(key);
  RecallPage page(list);
  for (;;) {
    int key = form.accept();
    page.clearNotice();
    if (form.lastField() == 1) {
      // The hidden first field: reached at the start and after Esc.
      page.load();
      continue;
    }
    static const int kListKeys[] = {kF2,  kF3, kF4,   kF5,  kF6,  kF10,      kDel,
                                    kUp, kDown, kPgUp, kPgDn, kCtrlPgUp, kCtrlPgDn};
    if (std::find(std::begin(kListKeys), std::end(kListKeys), key) == std::end(kListKeys)) continue;
    if (page.empty()) {
      showEmptyNotice(FROM_DATE, TO_DATE);
      return;
    }
    if (key == kF10) return;
    page.handle(key);
  }
}

}  // namespace vek
