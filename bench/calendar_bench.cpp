// How long the month calendar takes to draw a month (42 cells, one lookup
// per day) on an APPOINTS.DAT holding a record for every day of 20 years.
// The timed keys are PgDn and PgUp by turns, so every draw shows a month
// within those years. The file is built once into /tmp and kept.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "data/data_files.h"
#include "key_latency.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/base/keys.h"
#include "scheduler/calendar.h"
#include "support/test_env.h"

namespace vek {
namespace {

constexpr int kFirstYear = 1980;
constexpr int kYears = 20;

std::string appointmentFile() {
  std::string dir = "/tmp/vek-calendar-bench-" + std::to_string(kYears);
  struct stat st {};
  if (::stat((dir + "/complete").c_str(), &st) == 0) return dir;
  ::mkdir(dir.c_str(), 0755);
  std::remove((dir + "/APPOINTS.DAT").c_str());
  currentEnv().setDataDirectory(dir);
  if (APPOINTS_DAT.create() != kErrNone || APPOINTS_DAT.open() != kErrNone) std::abort();
  APPOINTS_DAT.hold();
  for (int32_t d = dateOf(1, 1, kFirstYear); d < dateOf(1, 1, kFirstYear + kYears); ++d) {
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

void BM_DrawAMonth(benchmark::State& state) {
  ScriptedTerminal& term = installScriptedTerminal(dateOf(6, 15, kFirstYear + kYears / 2));
  currentEnv().setDataDirectory(appointmentFile());
  bool forward = false;
  timeKeys(
      state, term, SHOW_CAL, [](ScriptedTerminal&) {},
      [&] {
        forward = !forward;
        return forward ? kPgDn : kPgUp;
      });
  APPOINTS_DAT.close();
}

BENCHMARK(BM_DrawAMonth)->Apply(applyQuick);

}  // namespace
}  // namespace vek

int main(int argc, char** argv) {
  vek::installTestEnv();
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
