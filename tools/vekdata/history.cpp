/*
 * Reads the history kept beside the appointment book and writes it in the locale's character set,
 * either as a listing of one day or as CSV of every change. Both commands open the book, gather
 * their whole text, close the book and then write, so a read error leaves no partial output.
 * Failures are thrown as std::runtime_error.
 */
#include "history.h"

#include <stdexcept>

#include "data/csv.h"
#include "data/data_files.h"
#include "runtime/base/charset.h"
#include "runtime/base/cp437.h"
#include "runtime/base/date.h"
#include "runtime/base/values.h"
#include "runtime/env/env.h"
#include "terminal_text.h"

namespace vek {

namespace {

// Indexed by weekdayOf, so Sunday has to stay first.
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr int kNoteWidth = 70;  // the notes editor's line

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

void openBook() {
  if (APPOINTS_DAT.open() != kErrNone) fail(APPOINTS_DAT.errorText());
}

// A slot's text, or the notes with their lines (as the editor breaks them)
// joined by " / ", in quotes, as UTF-8 a terminal may show.
std::string shown(const HistoryEntry& e, const std::string& text) {
  std::string out;
  if (e.slot != kNotesEntry) {
    out = text;
  } else {
    // The notes are one run of characters without line ends: a text of 150 is cut at 0, 70 and
    // 140. Cutting comes before the conversion to UTF-8, where one character can take several
    // bytes and a cut could split it.
    for (size_t at = 0; at < text.size(); at += kNoteWidth) {
      std::string line = historyText(std::string_view(text).substr(at, kNoteWidth));
      out += (at ? " / " : "") + line;
    }
  }
  return "\"" + terminalText(cp437ToUtf8(out)) + "\"";
}

}  // namespace

std::string historyListing(int32_t date, const std::vector<HistoryEntry>& entries, const char* arrow) {
  std::string day = std::string(kDayNames[weekdayOf(date)]) + " " + formatDate11(date);
  if (entries.empty()) return day + ": no changes kept.\n";
  size_t deskWidth = 4;
  // Measured on the same terminalText form that is printed, so the columns line up.
  for (const HistoryEntry& e : entries) deskWidth = std::max(deskWidth, terminalText(e.desk).size());
  std::string out = day + ": " + std::to_string(entries.size()) + (entries.size() == 1 ? " change" : " changes") + "\n";
  for (const HistoryEntry& e : entries) {
    std::string where =
        e.slot == kNotesEntry ? "notes" : "slot " + rightAlign(std::to_string(e.slot), 2) + " " + formatHhMm(e.slotTime);
    out += isoDateTime(e.savedAt) + "  " + pad(terminalText(e.desk), deskWidth) + "  " + pad(where, 13) + "  " +
           shown(e, e.before) + " " + arrow + " " + shown(e, e.after) + "\n";
  }
  return out;
}

int showHistory(const std::vector<std::string>& args) {
  const char usage[] = "usage: vekdata history YYYY-MM-DD [--slot N | --slot notes]";
  int32_t date = 0;
  // Stays -1 when no --slot is given, which asks readDayHistory for the whole day.
  int slot = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--slot" && i + 1 < args.size() && slot < 0) {
      const std::string& which = args[++i];
      char* end = nullptr;
      long n = std::strtol(which.c_str(), &end, 10);
      if (which == "notes")
        slot = kNotesEntry;
      else if (!which.empty() && *end == '\0' && n >= 1 && n <= kDaySlots)
        slot = static_cast<int>(n);
      else
        fail("The slot is a number from 1 to 40, or notes.");
    } else if (date == 0 && (date = parseIsoDate(args[i].c_str())) != 0) {
    } else {
      fail(usage);
    }
  }
  if (date == 0) fail(usage);
  openBook();
  std::vector<HistoryEntry> entries;
  if (!readDayHistory(APPOINTS_DAT, date, slot, &entries)) fail(APPOINTS_DAT.errorText());
  APPOINTS_DAT.close();
  // The arrow character is used where the locale is UTF-8; another character set may not have it
  // and gets "->".
  writeInLocale(historyListing(date, entries, isUtf8Charset(currentEnv().textCharset()) ? "\u2192" : "->"),
                "The history");
  return 0;
}

int exportHistory() {
  openBook();
  std::string out = csvLine(historyViewColumns());
  std::vector<SideRow> rows;
  // Pages of at most 1000 rows, each starting after the last id of the page before. With 2500 rows
  // the pages hold 1000, 1000 and 500, and an empty fourth one ends the loop.
  for (int64_t after = 0;;) {
    if (!APPOINTS_DAT.readSideRows(historyTable(), {}, after, 1000, &rows)) fail(APPOINTS_DAT.errorText());
    if (rows.empty()) break;
    for (const SideRow& row : rows) out += csvLine(historyViewValues(historyEntryOf(row)));
    after = rows.back().id;
  }
  APPOINTS_DAT.close();
  writeInLocale(out, "The export");
  return 0;
}

}  // namespace vek
