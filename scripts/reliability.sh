#!/usr/bin/env bash
# The long reliability runs, one after another (about three and a half hours on two cores):
#   1. the fault matrix and the full-disk / read-only cases (ctest, as in every test run);
#   2. the station killed with SIGKILL at random moments, 300 times (scripts/kill-long.sh);
#   3. every parser fuzzed until 10 million executions or 30 minutes (scripts/fuzz-long.sh);
#   4. a 30-minute soak of repeated series with random faults (scripts/soak-long.sh).
# The short versions of all of them run in the normal test suite (scripts/test.sh).
#
#   bash scripts/reliability.sh                 everything, with the figures in RELIABILITY.md
#   KILLS=500 FUZZ_SECONDS=600 SOAK_SECONDS=600 bash scripts/reliability.sh
#
# Each step prints its figures; the script ends nonzero when any step failed.
set -uo pipefail
cd "$(dirname "$0")/.."
kills=${KILLS:-300}
fuzz_seconds=${FUZZ_SECONDS:-1800}
soak_seconds=${SOAK_SECONDS:-1800}
status=0

export CCACHE_BASEDIR=$PWD
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build build -j"$(nproc)" || exit 1

echo "== faults during real work, full disk, read-only folder"
QT_QPA_PLATFORM=offscreen build/tests_faults --gtest_filter='-Soak.*' || status=1
QT_QPA_PLATFORM=offscreen build/tests_storage || status=1

echo "== SIGKILL durability: $kills kills"
bash scripts/kill-long.sh "$kills" || status=1

echo "== fuzzing: 10 million executions or $fuzz_seconds s a target"
bash scripts/fuzz-long.sh "$fuzz_seconds" || status=1

echo "== soak: $soak_seconds s"
bash scripts/soak-long.sh "$soak_seconds" || status=1

exit "$status"
