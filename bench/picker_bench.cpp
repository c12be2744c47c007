// How long the patient picker takes to answer a key on PATIENT.DAT files of
// 1,000 and 1,000,000 patients: a typed letter (a search), PgDn, Ctrl-PgDn,
// Down on the last row and Up on the first (a one-line scroll). Each key is
// timed on its own through the scripted terminal, after untimed keys that put
// the picker somewhere new in the file. The files are built once into /tmp and
// kept for later runs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>

#include "build_progress.h"
#include "data/data_files.h"
#include "frame/procedures.h"
#include "key_latency.h"
#include "runtime/date.h"
#include "runtime/keyed_file.h"
#include "runtime/keys.h"

namespace vek {
namespace {

// Last names made of syllables, so that every first letter and most pairs of
// letters begin some name and a search lands all over the file.
const char kConsonants[] = "BCDFGHJKLMNPRSTVWZ";
const char kVowels[] = "AEIOU";

std::string madeUpName(std::mt19937& random, int syllables) {
  std::string name;
  for (int i = 0; i < syllables; ++i) {
    name.push_back(kConsonants[random() % (sizeof kConsonants - 1)]);
    name.push_back(kVowels[random() % (sizeof kVowels - 1)]);
  }
  return name;
}

std::string patientFile(int64_t count) {
  std::string dir = "/tmp/vek-picker-bench-" + std::to_string(count);
  struct stat st {};
  if (::stat((dir + "/complete").c_str(), &st) == 0) return dir;
  BuildProgress progress(dir + "/PATIENT.DAT", count);
  ::mkdir(dir.c_str(), 0755);
  std::remove((dir + "/PATIENT.DAT").c_str());
  setDataDirectory(dir);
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

struct Picker {
  explicit Picker(int64_t patients) : term(installScriptedTerminal(dateOf(7, 1, 1990))) {
    setDataDirectory(patientFile(patients));
    if (PATIENT_DAT.open() != kErrNone) std::abort();
  }
  ~Picker() { PATIENT_DAT.close(); }

  // A search for a random two-letter start of a name, then a key that empties
  // the locator again: the page begins with the patient found, under the bar.
  void somewhereNew(ScriptedTerminal& t) {
    t.key(kConsonants[1 + random() % (sizeof kConsonants - 2)]);  // never the first name of the file
    t.key(kVowels[random() % (sizeof kVowels - 1)]);
    t.key(kLeft);
  }

  ScriptedTerminal& term;
  std::mt19937 random{11};
};

void BM_TypeALetter(benchmark::State& state) {
  Picker p(state.range(0));
  timeKeys(
      state, p.term, CAL_SEL, [&](ScriptedTerminal& t) { t.key(kLeft); },
      [&] { return static_cast<int>(kConsonants[p.random() % (sizeof kConsonants - 1)]); });
}

void BM_PgDn(benchmark::State& state) {
  Picker p(state.range(0));
  timeKeys(
      state, p.term, CAL_SEL, [&](ScriptedTerminal& t) { p.somewhereNew(t); }, [] { return kPgDn; });
}

void BM_CtrlPgDn(benchmark::State& state) {
  Picker p(state.range(0));
  timeKeys(
      state, p.term, CAL_SEL, [&](ScriptedTerminal& t) { p.somewhereNew(t); }, [] { return kCtrlPgDn; });
}

void BM_DownOnRow8(benchmark::State& state) {
  Picker p(state.range(0));
  timeKeys(
      state, p.term, CAL_SEL,
      [&](ScriptedTerminal& t) {
        p.somewhereNew(t);
        for (int i = 0; i < 7; ++i) t.key(kDown);
      },
      [] { return kDown; });
}

void BM_UpOnRow1(benchmark::State& state) {
  Picker p(state.range(0));
  timeKeys(
      state, p.term, CAL_SEL, [&](ScriptedTerminal& t) { p.somewhereNew(t); }, [] { return kUp; });
}

#define VEK_PICKER_SIZES ->Arg(1000)->Arg(1000000)->Apply(applyQuick)
BENCHMARK(BM_TypeALetter) VEK_PICKER_SIZES;
BENCHMARK(BM_PgDn) VEK_PICKER_SIZES;
BENCHMARK(BM_CtrlPgDn) VEK_PICKER_SIZES;
BENCHMARK(BM_DownOnRow8) VEK_PICKER_SIZES;
BENCHMARK(BM_UpOnRow1) VEK_PICKER_SIZES;

}  // namespace
}  // namespace vek

BENCHMARK_MAIN();
