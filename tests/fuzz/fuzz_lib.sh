# Shared by run_short.sh and run_long.sh: the clang build in build-fuzz and
# one fuzzing run of a target. Expects $top (the source tree) to be set.

build="$top/build-fuzz"
work="$build/fuzz-work"
FUZZ_TARGETS=()
for src in "$top"/tests/fuzz/*_fuzz.cpp; do
  FUZZ_TARGETS+=("$(basename "$src" .cpp)")
done

# clang's fuzzer runtime comes in a package of its own that not every clang
# installation has; install it the way tools/setup.sh installs the rest.
fuzz_ensure_runtime() {
  local lib
  lib=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
  [ -f "$lib" ] && return 0
  local pkg="libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
  echo "fuzz: installing $pkg"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$pkg"
}

fuzz_build() {
  fuzz_ensure_runtime
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEK_FUZZ=ON -DVEK_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target fuzz_targets
  rm -rf "$work" "$build/artifacts"
  mkdir -p "$work" "$build/artifacts"
}

# fuzz_run NAME LIBFUZZER-FLAGS...: fuzzes NAME on a copy of its corpus; the
# log goes to $work/NAME.log.
fuzz_run() {
  local name=$1; shift
  local corpus="$work/$name-corpus"
  mkdir -p "$corpus"
  cp "$top/tests/fuzz/corpus/${name%_fuzz}/"* "$corpus/"
  local rc=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/$name" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$@" "$corpus" >"$work/$name.log" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    echo "fuzz: $name FAILED (exit $rc), log $work/$name.log:" >&2
    grep -E 'ERROR|check failed|runtime error|SUMMARY|Test unit written' "$work/$name.log" | head -20 >&2
  fi
  return $rc
}

# One line per target: executions, coverage, corpus size, time.
fuzz_summary() {
  local name
  for name in "${FUZZ_TARGETS[@]}"; do
    local log="$work/$name.log"
    local runs cov units secs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    secs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
    units=$(find "$work/$name-corpus" -type f | wc -l)
    printf 'fuzz: %-20s %9s runs  %7s/s  cov %5s  corpus %4s\n' "$name" "${runs:-?}" "${secs:-?}" \
      "${cov:-?}" "$units"
  done
}
