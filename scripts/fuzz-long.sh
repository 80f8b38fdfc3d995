#!/usr/bin/env bash
# Long fuzzing runs of the station's parsers, one target at a time (the build machine is shared).
#
#   scripts/fuzz-long.sh [seconds]        default 1800 seconds a target
#
# Each target runs until 10 million executions or the given time, whichever comes first, with
# AddressSanitizer and UndefinedBehaviorSanitizer. The working corpus lives outside the tree
# (FUZZ_WORK, default ~/.cache/tessaly-fuzz/<target>); the committed corpus in fuzz/corpus is
# only read. A finding leaves its input in FUZZ_WORK/artifacts. The build folder is
# build-fuzz (FUZZ_BUILD), configured with clang when it does not exist yet. FUZZ_TARGETS
# chooses targets (space-separated names, default all). What a run found that reaches new code
# is kept in the project with: $FUZZ_BUILD/fuzz_<target> -merge=1 fuzz/corpus/<target>
# $FUZZ_WORK/corpus/<target>
set -uo pipefail

seconds=${1:-1800}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
work=${FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaly-fuzz}
targets=${FUZZ_TARGETS:-"mca_reply mca_cfg opak_cfg nuclides operators series_csv numbers"}
runs=10000000

export CCACHE_BASEDIR=$root
if [[ ! -f $build/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSALY_SANITIZE=ON -DTESSALY_FUZZ=ON >/dev/null || exit 1
fi
fuzz_targets=()
for t in $targets; do fuzz_targets+=("fuzz_$t"); done
nice -n 19 cmake --build "$build" -j2 --target "${fuzz_targets[@]}" >/dev/null || {
  echo "build failed: cmake --build $build --target ${fuzz_targets[*]}" >&2
  exit 1
}

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# A small quarantine and short allocation stacks keep ASan from touching fresh memory on every
# run (three times the executions a second); use-after-free of the run's own data is still caught.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:quarantine_size_mb=16:malloc_context_size=8
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work/artifacts" "$work/logs"

declare -A max_len=([mca_reply]=12000)
rows=()
status=0
for t in $targets; do
  corpus=$work/corpus/$t
  mkdir -p "$corpus"
  log=$work/logs/$t.log
  before=$(ls "$work/artifacts" | grep -c "^$t-" || true)
  args=(-runs=$runs -max_total_time="$seconds" -max_len="${max_len[$t]:-4096}" -timeout=10
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-")
  [[ -f $root/fuzz/$t.dict ]] && args+=(-dict="$root/fuzz/$t.dict")
  echo "$(date +%H:%M:%S) $t: fuzz_$t ${args[*]} $corpus $root/fuzz/corpus/$t" >&2
  start=$(date +%s.%N)
  nice -n 19 "$build/fuzz_$t" "${args[@]}" "$corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  end=$(date +%s.%N)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [[ -z $execs ]]; then  # a crash ends the run before the final stats: take the last status line
    execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  fi
  execs=${execs:-0}
  after=$(ls "$work/artifacts" | grep -c "^$t-" || true)
  findings=$((after - before))
  if [[ $rc -ne 0 && $findings -eq 0 ]]; then findings="rc=$rc"; fi
  [[ $rc -ne 0 ]] && status=1
  rows+=("$(awk -v t="$t" -v n="$execs" -v s="$start" -v e="$end" -v f="$findings" \
    'BEGIN { d = e - s; printf "%-11s %12d %9.0f %10.0f  %s", t, n, d, (d > 0 ? n / d : 0), f }')")
done

printf '%-11s %12s %9s %10s  %s\n' target executions seconds exec/s findings
printf '%s\n' "${rows[@]}"
echo "logs: $work/logs  findings: $work/artifacts"
exit $status
