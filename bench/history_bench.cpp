// The book's history as it grows: the room the history of 100,000 saves takes
// on disk (each save books one slot of one of 250 days, so one entry each),
// and the time of a save on a book whose history holds none and on one whose
// history holds 100,000 entries: an entry is one insert into an index on the
// day and slot, so a save must not grow slower with the history. Both books
// hold the same days; the files are built once under /tmp and kept, and each
// run saves into a copy of them. VEK_BENCH_QUICK=1: 10,000 saves.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "build_progress.h"
#include "data/data_files.h"
#include "data/day_history.h"
#include "runtime/base/date.h"
#include "runtime/env/env.h"
#include "runtime/keyed/keyed_file.h"

namespace vek {
namespace {

constexpr int kDays = 250;
constexpr int kSavesInOneHold = 1000;

int64_t historySaves() {
  const char* q = std::getenv("VEK_BENCH_QUICK");
  return q && *q && *q != '0' ? 10000 : 100000;
}

int32_t dayOf(int64_t save) { return dateOf(1, 2, 2026) + static_cast<int32_t>(save % kDays); }

// One save as the daily sheet makes it: the day read under the hold, one
// slot booked, the day and its history written.
void saveOnce(int64_t save, const int32_t slotTimes[kDaySlots], bool withHistory) {
  APPOINTS_DAT.clear();
  APP.DATE = dayOf(save);
  if (!APPOINTS_DAT.get(APP_DATE_KEY)) std::abort();
  DayCopy stored{APP, std::string(APP_COMMENTS, kAppCommentsSize)};
  DayCopy day = stored;
  day.record.APPOINTMENT[(save / kDays) % kDaySlots] = "PATIENT " + std::to_string(save);
  bool written;
  if (withHistory) {
    written = writeDay(APPOINTS_DAT, &APP, APP_COMMENTS, &stored, day, slotTimes);
  } else {
    APP = day.record;
    written = APPOINTS_DAT.put();
  }
  if (!written) std::abort();
}

// A book of kDays days after `saves` saves, with their history or without.
std::string book(int64_t saves, bool withHistory) {
  std::string dir = "/tmp/vek-history-bench-" + std::to_string(saves) + (withHistory ? "" : "-plain");
  struct stat st {};
  if (::stat((dir + "/complete").c_str(), &st) == 0) return dir;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  currentEnv().setDataDirectory(dir);
  if (APPOINTS_DAT.create() != kErrNone || APPOINTS_DAT.open() != kErrNone) std::abort();
  APPOINTS_DAT.hold();
  for (int d = 0; d < kDays; ++d) {
    APPOINTS_DAT.clear();
    APP.DATE = dayOf(d);
    if (!APPOINTS_DAT.add()) std::abort();
  }
  APPOINTS_DAT.release();
  int32_t slotTimes[kDaySlots];
  for (int i = 0; i < kDaySlots; ++i) slotTimes[i] = timeOf(8, 0) + i * 15 * kTimeMinute;
  BuildProgress progress(dir, saves);
  for (int64_t s = 0; s < saves; s += kSavesInOneHold) {
    APPOINTS_DAT.hold();
    for (int64_t i = s; i < std::min(saves, s + kSavesInOneHold); ++i) {
      saveOnce(i, slotTimes, withHistory);
      progress.at(i + 1);
    }
    APPOINTS_DAT.release();
    if (APPOINTS_DAT.error() != kErrNone) std::abort();
  }
  APPOINTS_DAT.close();
  std::fclose(std::fopen((dir + "/complete").c_str(), "w"));
  return dir;
}

int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Saves one slot a time, each in a hold of its own and durable as the
// sheet's, into a copy of the book holding `state.range(0)` entries (or none).
void BM_Save(benchmark::State& state) {
  int64_t entries = state.range(0);
  std::string kept = book(historySaves(), entries > 0);
  std::string dir = "/tmp/vek-history-bench-run";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(kept + "/APPOINTS.DAT", dir + "/APPOINTS.DAT");
  currentEnv().setDataDirectory(dir);
  if (APPOINTS_DAT.open() != kErrNone) std::abort();
  int32_t slotTimes[kDaySlots];
  for (int i = 0; i < kDaySlots; ++i) slotTimes[i] = timeOf(8, 0) + i * 15 * kTimeMinute;
  int64_t save = historySaves();
  for (auto _ : state) {
    APPOINTS_DAT.hold();
    saveOnce(save++, slotTimes, true);
    APPOINTS_DAT.release();
    if (APPOINTS_DAT.error() != kErrNone) std::abort();
  }
  APPOINTS_DAT.close();
  std::filesystem::remove_all(dir);
  if (entries > 0) {
    int64_t with = fileSize(kept + "/APPOINTS.DAT");
    int64_t without = fileSize(book(historySaves(), false) + "/APPOINTS.DAT");
    state.counters["saves"] = static_cast<double>(historySaves());
    state.counters["history_bytes"] = static_cast<double>(with - without);
  }
}

void savesArgs(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(historySaves())->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

BENCHMARK(BM_Save)->Apply(savesArgs);

}  // namespace
}  // namespace vek
