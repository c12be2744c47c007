#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each one for a few
# seconds on a copy of its seed corpus (the committed seeds stay as they are).
# Fails when any target finds a crash, a sanitizer report or a failed check;
# the input that did it is kept in build-fuzz/artifacts/.
#
#   tests/fuzz/run_short.sh [SECONDS]     default 4 seconds a target
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
seconds=${1:-4}
source "$here/fuzz_lib.sh"

fuzz_build
status=0
for name in "${FUZZ_TARGETS[@]}"; do
  fuzz_run "$name" -max_total_time="$seconds" &
done
for job in $(jobs -p); do wait "$job" || status=1; done
fuzz_summary
exit $status
