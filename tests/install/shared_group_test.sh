#!/usr/bin/env bash
# Two accounts of the station's group on one program folder, as the README sets a station PC up:
# the folder belongs to the group (setgid), a second account (an administrator trying the
# station, or the simulator started by a member of the group) starts the station there first and
# ends it, leaving its databases behind; then the first account starts the station, adds a kit
# and runs a purity test, which must store its result. Last, the second account's station is
# killed (its -wal/-shm files and the port's lock file stay behind): the first account's start
# names the lock file and its account instead of blaming another program.
#
#   tests/install/shared_group_test.sh BUILD_DIR
#
# Needs root (it makes the two accounts and the group, and removes them afterwards); skipped
# (77) otherwise.
set -euo pipefail
build=$(cd "$1" && pwd)
[ "$(id -u)" = 0 ] || { echo "shared group test: skipped, needs root"; exit 77; }
for tool in useradd groupadd setpriv; do
  command -v "$tool" >/dev/null || { echo "shared group test: skipped, no $tool"; exit 77; }
done

suffix=$$
group=tsgrp$suffix
first=tsfirst$suffix
second=tssecond$suffix
work=$(mktemp -d)
chmod 755 "$work"
logs=$work/logs
mkdir -m 1777 "$logs"
pid=
sim=
cleanup() {
  for p in $pid $sim; do
    kill -9 "$p" 2>/dev/null || true
  done
  userdel "$first" 2>/dev/null || true
  userdel "$second" 2>/dev/null || true
  groupdel "$group" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "shared group test: $*" >&2; exit 1; }

groupadd "$group"
useradd -M -N -g "$group" -s /usr/sbin/nologin "$first"
useradd -M -N -g "$group" -s /usr/sbin/nologin "$second"
# Each account's own home and runtime folder, as a login gives them.
for account in "$first" "$second"; do
  mkdir -m 700 "$work/home-$account"
  chown "$account:$group" "$work/home-$account"
done

# The program folder as the README makes it: the group's, setgid, group-writable.
station=$work/station
mkdir "$station"
chgrp "$group" "$station"
chmod 2775 "$station"

# Runs a command as `account` of the group, with a login's own home and runtime folder. The
# command replaces the shell that runs it, so that `as_account ... &` leaves its process in $!.
as_account() {
  local account=$1
  shift
  exec env -i PATH=/usr/bin:/bin HOME="$work/home-$account" XDG_RUNTIME_DIR="$work/home-$account" \
    LANG="${LANG:-C.UTF-8}" LC_ALL="${LC_ALL:-}" QT_QPA_PLATFORM=offscreen \
    TESSALY_SHARED_FOLDER="${TESSALY_SHARED_FOLDER:-}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-}" \
    setpriv --reuid="$account" --regid="$group" --init-groups "$@"
}
as() { (as_account "$@"); }

# The second account: the sample files, the simulator and the station, killed once started.
as "$second" "$build/mca-sim" --write-nuklidy "$station/NUKLIDY.DAT" >/dev/null
as "$second" sh -c "cd '$station' && printf 'Uzivatele\r\nNovak\r\n1111\r\n' >uzivatel.txt \
  && printf '<html><body><h1>Tessaly</h1></body></html>\n' >MANUAL.html \
  && printf '[Cas mereni]\r\n 60 \r\n[Cas cekani]\r\n 0 \r\n 5 \r\n 0 \r\n[Nuklid]\r\n 0 \r\n[STOP cetnost]\r\n 0 \r\n' >OPAK.CFG \
  && printf '[RS-232]\r\n1\r\n115200,n,8,1\r\n[Pik kalibrace]\r\n512\r\n490\r\n534\r\n[Cas mereni]\r\n10\r\n[Cas mereni vzorku]\r\n10\r\n[Cas mereni pozadi]\r\n10\r\n[FWHM]\r\n50\r\n[VN]\r\n650\r\n[Zesileni]\r\n500\r\n[MIN proud]\r\n10\r\n[LLD prah]\r\n20\r\n[ULD prah]\r\n1000\r\n' >MCA.CFG"
# The second account's station on the simulator, up to its MCA set-up, then ended by `signal`.
second_station_run() {
  local signal=$1
  rm -f "$logs/second-sim.log"
  as_account "$second" "$build/mca-sim" --log "$logs/second-sim.log" "$station" >/dev/null 2>&1 &
  sim=$!
  for _ in $(seq 100); do [ -e "$station/COM1" ] && break; sleep 0.1; done
  [ -e "$station/COM1" ] || fail "the simulator did not link COM1"
  as_account "$second" env TESSALY_TEST_LOG="$logs/second-shown.log" \
    "$build/tessaly" --data-dir "$station" >"$logs/second.out" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    grep -q 'SN;HV=1300' "$logs/second-sim.log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q 'SN;HV=1300' "$logs/second-sim.log" 2>/dev/null \
    || { cat "$logs/second.out" "$logs/second-shown.log" 2>/dev/null >&2; fail "the second account's start did not reach the MCA"; }
  sleep 1
  kill "-$signal" "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  kill "$sim"
  wait "$sim" 2>/dev/null || true
  sim=
}
second_station_run TERM

ls -l "$station" >"$work/after-second.txt"
owned_by_second=$(find "$station" -maxdepth 1 -user "$second" -name '*.db' | wc -l)
[ "$owned_by_second" -ge 3 ] || { cat "$work/after-second.txt" >&2; fail "the second account's start left no databases"; }

# The first account: its purity test on the same folder stores the result.
chown -R "$first:$group" "$work/home-$first"
TESSALY_SHARED_FOLDER=$station as "$first" "$build/tests_e2e" \
  --gtest_filter='SharedGroup.TheFirstAccountStoresAfterTheSecondAccountsStart' \
  >"$logs/first.out" 2>&1 || { cat "$work/after-second.txt" "$logs/first.out" >&2; fail "the first account's test failed"; }
grep -q '\[  PASSED  \] 1 test' "$logs/first.out" || { cat "$logs/first.out" >&2; fail "the first account's test did not run"; }

# The second account's station killed: its port lock stays in the system's lock folder, which
# the first account may not clear. The first account's start says whose lock it is.
second_station_run KILL
as_account "$first" "$build/mca-sim" "$station" >/dev/null 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$station/COM1" ] && break; sleep 0.1; done
lock_name="LCK..$(printf '%s' "$station/COM1" | tr / _)"
lock_file=
for d in /var/lock /tmp; do [ -e "$d/$lock_name" ] && { lock_file=$d/$lock_name; break; }; done
if [ -n "$lock_file" ]; then
  as_account "$first" env TESSALY_TEST_LOG="$logs/first-shown.log" \
    "$build/tessaly" --data-dir "$station" >"$logs/first-program.out" 2>&1 &
  pid=$!
  for _ in $(seq 150); do
    grep -q 'zámek' "$logs/first-shown.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -qF "port blokuje zámek $lock_file, který po sobě nechal ukončený program účtu $second" "$logs/first-shown.log" 2>/dev/null \
    || { cat "$logs/first-shown.log" "$logs/first-program.out" >&2 2>/dev/null; fail "the stale port lock was not named"; }
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  rm -f "$lock_file"
else
  echo "shared group test: no port lock left by the killed station (lock folder not writable here); that part skipped"
fi
echo "shared group test: ok"
