// vekdata history: the changes of one day of the appointment book, as its
// history keeps them: when, at which desk, which slot, and what it held
// before and after. vekdata export --history: every change, as CSV.
#pragma once

#include <string>
#include <vector>

#include "data/day_history.h"

namespace vek {

// history YYYY-MM-DD [--slot N | --slot notes]; throws std::runtime_error
// with the reason when the book cannot be read.
int showHistory(const std::vector<std::string>& args);

// The listing of `entries`, the changes of `date` in the order they were
// saved, in UTF-8: a title line, then one line a change, `arrow` between the
// text before and after.
std::string historyListing(int32_t date, const std::vector<HistoryEntry>& entries, const char* arrow);

// export --history: the columns of the view appointment_history, then one
// row a change, in the order they were saved.
int exportHistory();

}  // namespace vek
