#!/usr/bin/env bash
# The long durability run: builds the durability test, the station worker and the MCA simulator,
# then kills the station with SIGKILL at random moments, 300 times unless told otherwise, and
# checks every finished result, kit edit, MCA.CFG save and TEMP.CSV row after each kill.
#
#   scripts/kill-long.sh [KILLS] [SEED]
#   BUILD_DIR=build-x scripts/kill-long.sh 500
#
# The seed of the kill moments is printed at the start; give it again to repeat them.
set -euo pipefail
cd "$(dirname "$0")/.."
kills="${1:-300}"
build="${BUILD_DIR:-build}"
export CCACHE_BASEDIR="$PWD"
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j2 --target mca-sim durability-worker tests_durability
export QT_QPA_PLATFORM=offscreen
export TESSALY_KILLS="$kills"
if [ -n "${2:-}" ]; then
    export TESSALY_KILL_SEED="$2"
fi
start=$(date +%s)
"$build/tests_durability" --gtest_color=no 2> >(grep -v -e 'XDG_RUNTIME_DIR' -e 'does not support raise' >&2)
echo "kill-long: $kills kills in $(( $(date +%s) - start )) s"
