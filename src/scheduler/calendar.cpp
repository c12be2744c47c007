// SHOW_CAL: the month calendar, the entry point of the appointment scheduler.
// It shows one month as six weeks of days, each with its counts of morning and
// afternoon appointments, pages by month and year, and opens the daily sheet
// of the highlighted day. APPOINTS.DAT is open exactly while it runs.
#include "scheduler/calendar.h"

#include <string>

#include "data/data_files.h"
#include "frame/procedure_map.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "runtime/screen/glyphs.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/base/values.h"
#include "runtime/screen/window.h"
#include "scheduler/day_grid.h"

namespace vek {

namespace {

constexpr uint8_t kDefault = 0x0E;
constexpr uint8_t kBar = 0x1F;
constexpr uint8_t kGridBar = 0x71;
constexpr uint8_t kStatus = 0x03;

constexpr int kBarCols[] = {3, 14, 25, 36, 47, 58, 69, 80};
constexpr int kRuleRows[] = {5, 9, 13, 17, 21};

const char* const kMonthNames[12] = {"JANUARY  ", "FEBRUARY ", "MARCH    ", "APRIL    ",
                                     "MAY      ", "JUNE     ", "JULY     ", "AUGUST   ",
                                     "SEPTEMBER", "OCTOBER  ", "NOVEMBER ", "DECEMBER "};

struct WeekdayHeading {
  int col;
  const char* name;
};
constexpr WeekdayHeading kWeekdays[] = {{6, "Sunday"},    {17, "Monday"}, {27, "Tuesday"},
                                        {38, "Wednesday"}, {49, "Thursday"}, {61, "Friday"},
                                        {71, "Saturday"}};

// The shown month and what follows from it; all of it comes from the date
// services, so leap years need no table here.
struct Month {
  int month = 1;
  int year = 1990;
  int32_t dayBefore = 0;  // the date of the day before the first
  int firstWeekday = 0;   // of the first day, 0 = Sunday
  int days = 0;           // 28 to 31

  void normalise() {
    if (month < 1) {
      --year;
      month = 12;
    }
    if (month > 12) {
      ++year;
      month = 1;
    }
  }
  void work() {
    dayBefore = dateOf(month, 1, year) - 1;
    firstWeekday = weekdayOf(dayBefore + 1);
    days = dayOf(dateOf(month + 1, 1, year) - 1);
  }
  // The day of the month shown in a cell; 0 outside the month.
  int dayInCell(int cell) const {
    int d = cell - firstWeekday;
    return d >= 1 && d <= days ? d : 0;
  }
};

// The legend shares row 25 with the status line: the keys' names, each
// followed by a comma but the last, and no texts.
const KeyList kCalendarKeys{
    .title = "Month calendar",
    .legend = KeyLegend{.row = 25, .fromCol = 20, .cols = 44},
    .items = {
        {.codes = {kUp}, .label = glyph::asText(glyph::kArrowUp), .help = "the day above, a week before",
         .labelCol = 20, .text = ",", .textCol = 21},
        {.codes = {kRight}, .label = glyph::asText(glyph::kArrowRight), .help = "the next day",
         .labelCol = 23, .text = ",", .textCol = 24},
        {.codes = {kDown}, .label = glyph::asText(glyph::kArrowDown), .help = "the day below, a week after",
         .labelCol = 26, .text = ",", .textCol = 27},
        {.codes = {kLeft}, .label = glyph::asText(glyph::kArrowLeft), .help = "the day before",
         .labelCol = 29, .text = ",", .textCol = 30},
        {.codes = {kPgUp}, .label = "PgUp", .help = "the month before", .labelCol = 32, .text = ",", .textCol = 36},
        {.codes = {kPgDn}, .label = "PgDn", .help = "the month after", .labelCol = 38, .text = ",", .textCol = 42},
        {.codes = {kCtrlPgUp}, .label = "Ctrl-PgUp",
         .help = "the same month a year before (Alt-PgUp does the same)", .labelCol = 44, .text = ",",
         .textCol = 53},
        {.codes = {kCtrlPgDn}, .label = "Ctrl-PgDn",
         .help = "the same month a year after (Alt-PgDn does the same)", .labelCol = 55},
        {.codes = {kCtrlHome}, .label = "Ctrl-Home", .help = "back to today"},
        {.codes = {kEnter}, .label = "Enter",
         .help = "opens the sheet of the highlighted day (a blank cell outside the month only beeps)"},
        {.codes = {kEsc}, .label = "Esc", .help = "back to the main menu"},
    }};

void drawGrid(Screen& s) {
  s.fill(Rect{2, 3, 23, 78}, ' ', kGridColour);
  for (int row = 2; row <= 24; ++row)
    for (int col : kBarCols) s.putChar(row, col, 0xDB, kGridBar);
  for (int row : kRuleRows) {
    s.fill(Rect{row, 3, 1, 78}, 0xDC, kGridBar);
    for (int col : kBarCols) s.putChar(row, col, 0xDB, kGridBar);
  }
}

void drawCalendarScreen(const KeyStrip& keys) {
  Screen& s = scr();
  s.fill(Rect{1, 1, 24, 2}, ' ', kBar);
  s.fill(Rect{1, 3, 1, 78}, ' ', kBar);
  for (const WeekdayHeading& w : kWeekdays) s.put(1, w.col, w.name, kBar);
  drawGrid(s);
  s.fill(Rect{25, 1, 1, 80}, ' ', kStatus);
  keys.draw();
}

// The title runs down the side bar, one character a row.
void drawTitle(const Month& m) {
  std::string title = pad(clip(kMonthNames[m.month - 1]) + " " + digits(m.year), 14);
  for (int i = 0; i < 14; ++i) scr().putChar(6 + i, 2, static_cast<uint8_t>(title[i]), kBar);
}

std::string countText(int count, const char* what) {
  return count ? centre(digits(count) + what, 10) : std::string(10, ' ');
}

// The texts keep the cell's colours, so the highlight survives a redraw.
void showCounts(int cell, int am, int pm) {
  int row = cellDayRow(cell), col = cellLeftCol(cell);
  scr().putText(row + 1, col, countText(am, " APPT AM"));
  scr().putText(row + 2, col, countText(pm, " APPT PM"));
}

void showDayNumber(int cell, int day) {
  scr().putText(cellDayRow(cell), cellLeftCol(cell) + 4, day ? rightAlign(digits(day), 2) : "  ");
}

// Reads the day's record into the buffer; false when it has none or cannot
// be read.
bool readDay(int32_t date) {
  APP.DATE = date;
  return APPOINTS_DAT.get(APP_DATE_KEY);
}

// Reads the day's record; a day without one shows no counts.
void showStoredCounts(int cell, int32_t date) {
  if (readDay(date))
    showCounts(cell, APP.AM, APP.PM);
  else
    showCounts(cell, 0, 0);
}

// Reads the counts of the shown month again. False, with the cells read so far
// redrawn and the others left as they were, when a day cannot be read now.
bool refreshCounts(const Month& m) {
  for (int day = 1; day <= m.days; ++day) {
    int cell = day + m.firstWeekday;
    if (readDay(m.dayBefore + day))
      showCounts(cell, APP.AM, APP.PM);
    else if (APPOINTS_DAT.error() == kErrNoRecord)
      showCounts(cell, 0, 0);
    else
      return false;
  }
  return true;
}

// While the calendar waits for a key it looks, every two seconds, whether
// another desk has saved a change to APPOINTS.DAT since the counts were read,
// and then reads them again. A look is one cheap question of the store; the
// redraw writes only the count texts in the colours already there, so the
// highlight stays where it is and nothing else on the screen moves.
class OtherDesksWatch {
 public:
  // Before the month's counts are read.
  void countsRead() {
    known_ = APPOINTS_DAT.changeStamp(&stamp_);
    lastLookMs_ = rt().clock().monotonicMs();
  }
  // From the idle procedure. A failed look or read says nothing; the next
  // is made only after a longer wait, for a store that cannot answer (a
  // database server out of reach) may take seconds to say so, and the
  // calendar takes no key meanwhile.
  void look(const Month& m) {
    int64_t now = rt().clock().monotonicMs();
    if (now - lastLookMs_ < waitMs_) return;
    lastLookMs_ = now;
    waitMs_ = kLookAfterFailureMs;
    int64_t stamp = 0;
    if (!APPOINTS_DAT.changeStamp(&stamp)) return;
    if (!known_ || stamp != stamp_) {
      if (!refreshCounts(m)) return;
      stamp_ = stamp;
      known_ = true;
    }
    waitMs_ = kLookEveryMs;
  }

 private:
  static constexpr int64_t kLookEveryMs = 2000;
  static constexpr int64_t kLookAfterFailureMs = 30000;
  bool known_ = false;
  int64_t stamp_ = 0;
  int64_t lastLookMs_ = 0;
  int64_t waitMs_ = kLookEveryMs;
};

void drawMonth(Month& m, DayGridField& grid) {
  int remembered = grid.highlight();
  m.work();
  drawTitle(m);
  for (int cell = 1; cell <= kGridCells; ++cell) {
    int day = m.dayInCell(cell);
    showDayNumber(cell, day);
    if (day)
      showStoredCounts(cell, m.dayBefore + day);
    else
      showCounts(cell, 0, 0);
  }
  grid.setHighlight(remembered);
}

void showToday(Month& m, DayGridField& grid) {
  int32_t base = rt().clock().today();
  Mdy today = mdyOf(base);
  m.month = today.month;
  m.year = today.year;
  int cellOfToday = weekdayOf(base - today.day + 1) + today.day;
  grid.setHighlight(repeatIndexOfCell(cellOfToday));
}

// Opens APPOINTS.DAT, making it first when it is missing. False (with the
// reason shown) when it cannot be opened.
bool openAppointments() {
  if (APPOINTS_DAT.openOrCreate() == kErrNone) return true;
  rt().message(APPOINTS_DAT.errorText());  // the store names the file
  return false;
}

// Closes APPOINTS.DAT on every way out, a restart unwinding included.
struct AppointmentsOpen {
  ~AppointmentsOpen() { APPOINTS_DAT.close(); }
};

void openDay(const Month& m, DayGridField& grid) {
  int cell = grid.highlightedCell();
  int day = m.dayInCell(cell);
  if (!day) {  // a cell outside the month has no day to open
    rt().beep();
    return;
  }
  call("GET_APPT", {int64_t{dateOf(m.month, day, m.year)}});
  showCounts(cell, APP.AM, APP.PM);
}

}  // namespace

void SHOW_CAL() {
  if (!openAppointments()) return;
  AppointmentsOpen closeOnExit;
  Window screen(Rect{1, 1, 25, 80}, kDefault);
  KeyStrip keys(kCalendarKeys);
  Form form;
  DayGridField& grid = form.add(std::make_unique<DayGridField>());
  Month month;
  showToday(month, grid);
  drawCalendarScreen(keys);
  scr().cursorOff();
  OtherDesksWatch watch;
  watch.countsRead();
  drawMonth(month, grid);
  for (;;) {
    form.clearAlerts();
    form.alert(kCtrlHome);
    form.alert(kEsc);
    int key = 0;
    {
      ScreenIdle watching([&] { watch.look(month); });
      key = form.accept();
    }
    switch (key) {
      case kEnter:
        openDay(month, grid);
        continue;
      case kEsc:
        return;
      case kPgUp: --month.month; break;
      case kPgDn: ++month.month; break;
      case kCtrlPgUp: --month.year; break;
      case kCtrlPgDn: ++month.year; break;
      case kCtrlHome: showToday(month, grid); break;
      default: break;
    }
    month.normalise();
    watch.countsRead();
    drawMonth(month, grid);
  }
}

}  // namespace vek
