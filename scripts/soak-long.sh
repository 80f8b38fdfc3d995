#!/usr/bin/env bash
# Long soak of the station: repeated series against the MCA simulator while faults of the line
# come and go at random. Builds the fault tests and the simulator, then runs the soak alone.
#
#   scripts/soak-long.sh [SECONDS] [SEED]        (default 1800 s, seed 1)
#
# Environment: BUILD_DIR (default build in the source folder), JOBS (default 2),
# NICE (default 10: the soak runs beside other work). The figures (rows, faults injected, memory
# after warm-up and at the end, longest event-loop gap) are printed at the end as "[ soak ]"
# lines; the whole output is also kept in $BUILD_DIR/soak-<seconds>s-seed<seed>.log.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-1800}"
seed="${2:-1}"
build="${BUILD_DIR:-$here/build}"
jobs="${JOBS:-2}"
niceness="${NICE:-10}"

export CCACHE_BASEDIR="$here"
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target tests_faults mca-sim

log="$build/soak-${seconds}s-seed${seed}.log"
echo "soak: ${seconds} s, seed ${seed}; log $log"
cd "$build"
# A copy runs, so that building the tests again meanwhile does not touch the running program.
cp tests_faults "tests_faults.soak-$$"
trap 'rm -f "$build/tests_faults.soak-$$"' EXIT
TESSALY_SOAK_SECONDS="$seconds" TESSALY_SOAK_SEED="$seed" QT_QPA_PLATFORM=offscreen \
    nice -n "$niceness" "./tests_faults.soak-$$" --gtest_filter='Soak.*' 2>&1 | tee "$log"
status="${PIPESTATUS[0]}"
grep '^\[ soak' "$log" || true
exit "$status"
