// How long the month calendar takes to draw a month (42 cells, one lookup
// per day) on an APPOINTS.DAT holding a record for every day of 20 years,
// and, for its growth, of 10,000 to 1,000,000 days. The timed keys are PgDn
// and PgUp by turns, so every draw shows a month within the file. The files
// are built once into /tmp and kept.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "build_progress.h"
#include "data/data_files.h"
#include "key_latency.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/base/keys.h"
#include "scheduler/calendar.h"

namespace vek {
namespace {

// The figure's file: a record for every day of 20 years from 1980.
constexpr int kFirstYear = 1980;
constexpr int kYears = 20;
// The files of the growth: 10,000 to 1,000,000 days from 1801 (one record a
// day; 5,000,000 days would pass the year 9999).
constexpr int kGrowthFirstYear = 1801;

std::string dirOf(int64_t days) {
  return days == 0 ? "/tmp/vek-calendar-bench-" + std::to_string(kYears)
                   : "/tmp/vek-calendar-bench-days-" + std::to_string(days);
}
int32_t firstDayOf(int64_t days) { return days == 0 ? dateOf(1, 1, kFirstYear) : dateOf(1, 1, kGrowthFirstYear); }
int64_t daysOf(int64_t days) {
  return days == 0 ? dateOf(1, 1, kFirstYear + kYears) - dateOf(1, 1, kFirstYear) : days;
}

// APPOINTS.DAT of `days` days (0: the 20 years of the figure), built once.
std::string appointmentFile(int64_t days) {
  std::string dir = dirOf(days);
  struct stat st {};
  if (::stat((dir + "/complete").c_str(), &st) == 0) return dir;
  BuildProgress progress(dir + "/APPOINTS.DAT", daysOf(days));
  ::mkdir(dir.c_str(), 0755);
  std::remove((dir + "/APPOINTS.DAT").c_str());
  currentEnv().setDataDirectory(dir);
  if (APPOINTS_DAT.create() != kErrNone || APPOINTS_DAT.open() != kErrNone) std::abort();
  APPOINTS_DAT.hold();
  const int32_t first = firstDayOf(days);
  for (int32_t d = first; d < first + daysOf(days); ++d) {
    progress.at(d - first + 1);
    APPOINTS_DAT.clear();
    APP.DATE = d;
    int booked = d % 41;
    for (int slot = 0; slot < booked; ++slot) APP.APPOINTMENT[slot] = "PATIENT NAME";
    APP.AM = static_cast<Byte>(booked < 20 ? booked : 20);
    APP.PM = static_cast<Byte>(booked - APP.AM);
    if (!APPOINTS_DAT.add()) std::abort();
  }
  APPOINTS_DAT.release();
  APPOINTS_DAT.close();
  std::fclose(std::fopen((dir + "/complete").c_str(), "w"));
  return dir;
}

// Argument: the days of the file, 0 for the figure's 20 years. Today lies in
// the middle of the file.
void BM_DrawAMonth(benchmark::State& state) {
  const int64_t days = state.range(0);
  const int32_t middle = firstDayOf(days) + static_cast<int32_t>(daysOf(days) / 2);
  ScriptedTerminal& term = installScriptedTerminal(dateOf(6, 15, yearOf(middle)));
  currentEnv().setDataDirectory(appointmentFile(days));
  bool forward = false;
  timeKeys(
      state, term, SHOW_CAL, [](ScriptedTerminal&) {},
      [&] {
        forward = !forward;
        return forward ? kPgDn : kPgUp;
      });
  APPOINTS_DAT.close();
}

// The figure's 20 years, and the growth from 10,000 days (a tenth of each
// when quick).
void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(0);
  for (int64_t days : {10000, 100000, 1000000}) b->Arg(quickBenchmarks() ? days / 10 : days);
}

BENCHMARK(BM_DrawAMonth)->Apply(sizes)->Apply(applyQuick);

}  // namespace
}  // namespace vek
