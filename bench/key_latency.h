// Timing single keys of a screen procedure driven through the scripted
// terminal, for the scheduler's benchmarks. The procedure runs as it does for
// a user; the script hands it untimed keys that set the scene and then one
// timed key, and the time from handing over that key until the procedure asks
// for the next one is one sample. Google Benchmark sees each sample as the
// manual time of one iteration; the median goes into a counter.
//
// VEK_BENCH_QUICK=1 runs a fixed, small number of iterations, for a quick pass
// over all figures.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/env/clock.h"
#include "runtime/screen/runtime.h"
#include "support/scripted_terminal.h"
#include "support/fake_clock.h"

namespace vek {

inline bool quickBenchmarks() {
  const char* q = std::getenv("VEK_BENCH_QUICK");
  return q && *q && *q != '0';
}

// Puts a scripted terminal and a fixed clock into the runtime.
inline ScriptedTerminal& installScriptedTerminal(int32_t today) {
  Runtime& r = rt();
  r.reset();
  auto term = std::make_unique<ScriptedTerminal>();
  ScriptedTerminal& t = *term;
  r.setTerminal(std::move(term));
  auto clock = std::make_unique<FakeClock>();
  clock->setToday(today);
  r.setClock(std::move(clock));
  return t;
}

// Runs `procedure` until the benchmark has its samples. Before each timed key,
// `prepare` may queue untimed keys on the terminal; `timedKey` gives the key
// to time.
inline void timeKeys(benchmark::State& state, ScriptedTerminal& term, const std::function<void()>& procedure,
                     const std::function<void(ScriptedTerminal&)>& prepare, const std::function<int()>& timedKey) {
  using SteadyClock = std::chrono::steady_clock;
  std::vector<double> samples;
  SteadyClock::time_point start;
  std::function<void()> step = [&] {
    if (!state.KeepRunning()) return;  // the script runs out and the procedure unwinds
    prepare(term);
    term.then([&] { start = SteadyClock::now(); });
    term.key(timedKey());
    term.then([&] {
      double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
      state.SetIterationTime(seconds);
      samples.push_back(seconds);
      step();
    });
  };
  term.then(step);
  try {
    procedure();
  } catch (const ScriptEnded&) {
  }
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2] * 1e6;
  state.counters["p90_us"] = samples[samples.size() * 9 / 10] * 1e6;
}

// The iteration count of a quick pass, or Google Benchmark's own choice.
inline void applyQuick(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
  if (quickBenchmarks()) b->Iterations(200);
}

}  // namespace vek
