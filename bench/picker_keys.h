// The patient picker's keys as benchmarks, on whichever store holds
// PATIENT.DAT: a typed letter (a search), PgDn, Ctrl-PgDn, Down on the last
// row and Up on the first (a one-line scroll), each timed on its own after
// untimed keys that put the picker somewhere new in the file, at the sizes
// the benchmark program names. The made-up names of the patient files are here too, so
// that the searches land alike on every store.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "key_latency.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/base/keys.h"
#include "scheduler/patient_picker.h"

namespace vek {

// Last names made of syllables, so that every first letter and most pairs of
// letters begin some name and a search lands all over the file.
inline constexpr char kConsonants[] = "BCDFGHJKLMNPRSTVWZ";
inline constexpr char kVowels[] = "AEIOU";

inline std::string madeUpName(std::mt19937& random, int syllables) {
  std::string name;
  for (int i = 0; i < syllables; ++i) {
    name.push_back(kConsonants[random() % (sizeof kConsonants - 1)]);
    name.push_back(kVowels[random() % (sizeof kVowels - 1)]);
  }
  return name;
}

// Opens PATIENT_DAT on a file of `patients` made-up patients, building it
// first if need be.
using OpenPatients = void (*)(int64_t patients);

class PickerScene {
 public:
  PickerScene(int64_t patients, OpenPatients open) : term(installScriptedTerminal(dateOf(7, 1, 1990))) {
    open(patients);
  }
  ~PickerScene() { PATIENT_DAT.close(); }

  // A search for a random two-letter start of a name, then a key that empties
  // the locator again: the page begins with the patient found, under the bar.
  void somewhereNew(ScriptedTerminal& t) {
    t.key(kConsonants[1 + random() % (sizeof kConsonants - 2)]);  // never the first name of the file
    t.key(kVowels[random() % (sizeof kVowels - 1)]);
    t.key(kLeft);
  }
  int randomLetter() { return kConsonants[random() % (sizeof kConsonants - 1)]; }

  ScriptedTerminal& term;

 private:
  std::mt19937 random{11};
};

// Registers prefix + "TypeALetter", "PgDn", "CtrlPgDn", "DownOnRow8" and
// "UpOnRow1" at each of the file sizes.
inline bool registerPickerKeys(const std::string& prefix, OpenPatients open, const std::vector<int64_t>& sizes) {
  struct Key {
    const char* name;
    std::function<void(PickerScene&, ScriptedTerminal&)> prepare;
    std::function<int(PickerScene&)> timed;
  };
  const Key keys[] = {
      {"TypeALetter", [](PickerScene&, ScriptedTerminal& t) { t.key(kLeft); },
       [](PickerScene& p) { return p.randomLetter(); }},
      {"PgDn", [](PickerScene& p, ScriptedTerminal& t) { p.somewhereNew(t); }, [](PickerScene&) { return kPgDn; }},
      {"CtrlPgDn", [](PickerScene& p, ScriptedTerminal& t) { p.somewhereNew(t); },
       [](PickerScene&) { return kCtrlPgDn; }},
      {"DownOnRow8",
       [](PickerScene& p, ScriptedTerminal& t) {
         p.somewhereNew(t);
         for (int i = 0; i < 7; ++i) t.key(kDown);
       },
       [](PickerScene&) { return kDown; }},
      {"UpOnRow1", [](PickerScene& p, ScriptedTerminal& t) { p.somewhereNew(t); }, [](PickerScene&) { return kUp; }},
  };
  for (const Key& key : keys) {
    auto* b = benchmark::RegisterBenchmark((prefix + key.name).c_str(), [key, open](benchmark::State& state) {
      PickerScene scene(state.range(0), open);
      timeKeys(
          state, scene.term, CAL_SEL, [&](ScriptedTerminal& t) { key.prepare(scene, t); },
          [&] { return key.timed(scene); });
    });
    for (int64_t size : sizes) b->Arg(size);
    b->Apply(applyQuick);
  }
  return true;
}

}  // namespace vek
