#!/usr/bin/env bash
# The long fuzzing run: one million executions of each target, all targets at
# once, on copies of the seed corpora. Prints each target's executions and
# what it found; fails when any target finds a crash.
#
#   tests/fuzz/run_long.sh [RUNS]     default 1000000 executions a target
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
runs=${1:-1000000}
source "$here/fuzz_lib.sh"

fuzz_build
status=0
for name in "${FUZZ_TARGETS[@]}"; do
  fuzz_run "$name" -runs="$runs" &
done
for job in $(jobs -p); do wait "$job" || status=1; done
fuzz_summary
exit $status
