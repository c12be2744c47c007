// How long the patient picker takes to answer a key on PATIENT.DAT files of
// 1,000 to 1,000,000 patients (5,000,000 with VEK_BENCH_LARGE=1): a typed
// letter (a search), PgDn, Ctrl-PgDn, Down on the last row and Up on the
// first (a one-line scroll). Each key is timed on its own through the
// scripted terminal, after untimed keys that put the picker somewhere new in
// the file. The files are built once into /tmp and kept for later runs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "build_progress.h"
#include "data/data_files.h"
#include "picker_keys.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_file.h"

namespace vek {
namespace {

std::string patientFile(int64_t count) {
  std::string dir = "/tmp/vek-picker-bench-" + std::to_string(count);
  struct stat st {};
  if (::stat((dir + "/complete").c_str(), &st) == 0) return dir;
  BuildProgress progress(dir + "/PATIENT.DAT", count);
  ::mkdir(dir.c_str(), 0755);
  std::remove((dir + "/PATIENT.DAT").c_str());
  currentEnv().setDataDirectory(dir);
  if (PATIENT_DAT.create() != kErrNone || PATIENT_DAT.open() != kErrNone) std::abort();
  std::mt19937 random(7);
  PATIENT_DAT.hold();  // one transaction for the whole file
  for (int64_t i = 1; i <= count; ++i) {
    progress.at(i);
    PATIENT_DAT.clear();
    PAT.LAST = madeUpName(random, 2 + static_cast<int>(random() % 3));
    PAT.FIRST = madeUpName(random, 2);
    PAT.SEX = (i % 2) ? "F" : "M";
    PAT.DOB = dateOf(1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28),
                     1920 + static_cast<int>(random() % 90));
    (void)PAT.ACCT_ID.set(1000 + i / 2);
    (void)PAT.PAT_ID.set(100000000 + i);
    if (!PATIENT_DAT.add()) std::abort();
  }
  PATIENT_DAT.release();
  PATIENT_DAT.close();
  std::fclose(std::fopen((dir + "/complete").c_str(), "w"));
  return dir;
}

// The picker on a SQLite PATIENT.DAT in /tmp.
void openPatientFile(int64_t patients) {
  currentEnv().setDataDirectory(patientFile(patients));
  if (PATIENT_DAT.open() != kErrNone) std::abort();
}

// 1,000 patients for the figures' base; the growth of the keys' times from
// 10,000 patients on (to 5,000,000 with VEK_BENCH_LARGE=1, to 100,000 when
// quick).
std::vector<int64_t> pickerSizes() {
  if (quickBenchmarks()) return {1000, 10000, 100000};
  std::vector<int64_t> sizes = {1000, 10000, 100000, 1000000};
  const char* large = std::getenv("VEK_BENCH_LARGE");
  if (large && *large && *large != '0') sizes.push_back(5000000);
  return sizes;
}

[[maybe_unused]] const bool kPickerKeys = registerPickerKeys("BM_", openPatientFile, pickerSizes());

}  // namespace
}  // namespace vek
