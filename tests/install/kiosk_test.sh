#!/usr/bin/env bash
# The kiosk session runs the station again after an unexpected end, ends with it when the
# operator leaves it, and gives up on a station that keeps failing at once.
#
#   tests/install/kiosk_test.sh SESSION_SCRIPT
set -euo pipefail
session=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "kiosk test: $*" >&2; exit 1; }

# A stand-in station: ends with the statuses listed in $work/statuses, one a run.
cat >"$work/station" <<'STATION'
#!/bin/sh
n=$(cat "$KIOSK_WORK/runs" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" >"$KIOSK_WORK/runs"
exit "$(sed -n "${n}p" "$KIOSK_WORK/statuses")"
STATION
chmod +x "$work/station"
export KIOSK_WORK=$work TESSALY_PROGRAM=$work/station TESSALY_KIOSK_PAUSE=0

run() {  # statuses... -> expected runs, expected session status
  rm -f "$work/runs"
  printf '%s\n' $1 >"$work/statuses"
  set +e
  sh "$session" 2>/dev/null
  got=$?
  set -e
  [ "$(cat "$work/runs")" = "$2" ] || fail "statuses '$1': $(cat "$work/runs") runs, expected $2"
  [ "$got" = "$3" ] || fail "statuses '$1': session ended with $got, expected $3"
}
run "0" 1 0                 # the operator leaves: the session ends with the station
run "139 1 0" 3 0           # a crash and a failed start: started again until the operator leaves
run "1 1 1 1 1 1 1" 5 1     # failing at once again and again: the session gives up
echo "kiosk test: ok"
