// vekdata print-day: the day sheet of one date on the office printer.
#pragma once

#include <string>
#include <vector>

namespace vek {

// print-day YYYY-MM-DD [--all] [--to FILE]; throws std::runtime_error with
// the reason when the day cannot be read or printed.
int printDay(const std::vector<std::string>& args);

// The printout of the day in the record buffers APP and APP_COMMENTS, with
// the logo and slot times of LOGO: bytes for the printer, CR LF line ends,
// ended by a form feed.
std::string daySheetReport(bool allSlots);

}  // namespace vek
