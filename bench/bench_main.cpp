// The main of a benchmark that needs nothing of its own before its runs: the
// test Env, then Google Benchmark. A benchmark with its own main does not
// take this one (it comes from a static library, linked only where main is
// missing).
#include <benchmark/benchmark.h>

#include "support/test_env.h"

int main(int argc, char** argv) {
  vek::installTestEnv();
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
