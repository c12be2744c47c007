// vekdata print-day: prints one day of the appointment book for the doctor:
// the office's logo lines, the day name and date, the slot times with their
// texts (the booked slots, or all 40), the morning and afternoon counts and
// the day's notes. It goes to the configured printer as one job, through the
// same printer layer as the program's labels and letters.
#include "print_day.h"

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "data/data_files.h"
#include "runtime/env/clock.h"
#include "runtime/base/date.h"
#include "runtime/screen/runtime.h"
#include "runtime/system/printers.h"
#include "runtime/base/values.h"

namespace vek {

namespace {

constexpr int kSlots = 40;
constexpr int kNoteWidth = 70;  // the notes editor's line
constexpr int64_t kDayCentiseconds = 24LL * 60 * 60 * 100;

const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// Text from a data file on its way to a printer: a control byte could switch
// a printer's mode, so it prints as a blank.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = ' ';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Slot i's time, worked out without overflow from whatever LOGO.SET holds
// and brought into one day, as the daily sheet shows it.
int32_t slotTime(int slot) {
  int64_t t = int64_t{LOGO.DAY_START} + int64_t{slot - 1} * LOGO.DAY_INCR * kTimeMinute;
  if (t == 0) return 0;
  int64_t cs = (t - 1) % kDayCentiseconds;
  if (cs < 0) cs += kDayCentiseconds;
  return static_cast<int32_t>(cs + 1);
}

std::vector<std::string> noteLines() {
  std::vector<std::string> lines;
  for (int at = 0; at < kAppCommentsSize; at += kNoteWidth)
    lines.push_back(printable(std::string_view(APP_COMMENTS + at, std::min(kNoteWidth, kAppCommentsSize - at))));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

std::string daySheetReport(bool allSlots) {
  std::string out;
  auto line = [&](const std::string& text) { out += text + "\r\n"; };
  for (const Str<68>* logo : {&LOGO.LOGO1, &LOGO.LOGO2, &LOGO.LOGO3, &LOGO.LOGO4})
    if (!logo->isBlank()) line(printable(logo->raw()));
  line("");
  line(std::string(kDayNames[weekdayOf(APP.DATE)]) + " " + formatDate11(APP.DATE));
  line("");
  for (int slot = 1; slot <= kSlots; ++slot) {
    const Str<32>& text = APP.APPOINTMENT[slot - 1];
    if (!allSlots && text.isBlank()) continue;
    line(printable(formatHhMm(slotTime(slot)) + "  " + std::string(text.raw())));
  }
  line("");
  line("Morning: " + std::to_string(int{APP.AM}) + "   Afternoon: " + std::to_string(int{APP.PM}));
  std::vector<std::string> notes = noteLines();
  if (!notes.empty()) {
    line("");
    line("Notes:");
    for (const std::string& note : notes) line(note);
  }
  out += "\f";
  return out;
}

int printDay(const std::vector<std::string>& args) {
  const char usage[] = "usage: vekdata print-day YYYY-MM-DD [--all] [--to FILE]";
  int32_t date = 0;
  bool allSlots = false;
  std::string toFile;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--all") {
      allSlots = true;
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      toFile = args[++i];
    } else if (date == 0 && (date = parseIsoDate(args[i].c_str())) != 0) {
    } else {
      fail(std::string(usage));
    }
  }
  if (date == 0) fail(std::string(usage));

  if (LOGO_SET.open() != kErrNone) fail(LOGO_SET.errorText());
  if (!LOGO_SET.getRecord(1)) fail("LOGO.SET holds no settings record; run vekdata set-logo first.");
  LOGO_SET.close();
  // A day never saved, or a book not yet made, prints as an empty day.
  int opened = APPOINTS_DAT.open();
  if (opened != kErrNone && opened != kErrNotFound) fail(APPOINTS_DAT.errorText());
  APPOINTS_DAT.clear();
  APP.DATE = date;
  if (opened == kErrNone) {
    if (!APPOINTS_DAT.get(APP_DATE_KEY)) {
      if (APPOINTS_DAT.error() != kErrNoRecord) fail(APPOINTS_DAT.errorText());
      APPOINTS_DAT.clear();
      APP.DATE = date;
    }
    APPOINTS_DAT.close();
  }

  Env& env = rt().env();
  std::unique_ptr<Printer> printer = toFile.empty() ? makeConfiguredPrinter(env) : makePrinter(env, "file:" + toFile);
  uint8_t ah = printer->status();
  if ((ah & kPrinterOutOfPaper) || !(ah & kPrinterNotBusy) || (ah & (kPrinterTimeOut | kPrinterIoError)))
    fail("The printer is not ready: " + (printer->lastError().empty() ? std::string("it says it is busy") : printer->lastError()) + ".");
  std::string report = daySheetReport(allSlots);
  if (Status s = printer->openReport("VEK_MNU day sheet " + formatDate11(date)); !s.ok()) fail("Cannot print: " + s.text + ".");
  printer->print(report);
  if (Status s = printer->closeReport(); !s.ok()) fail("The day sheet was not printed: " + s.text + ".");
  std::cout << "Printed the day sheet of " << kDayNames[weekdayOf(date)] << " " << formatDate11(date) << ".\n";
  return 0;
}

}  // namespace vek
