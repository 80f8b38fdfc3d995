#!/usr/bin/env bash
# The package on a fresh Debian 12: a minimal root made by debootstrap in a temporary folder, the
# package installed there with apt-get as the README says (which pulls the run-time it declares),
# an ordinary account put in the groups tessaly and dialout, and the station started under that
# account on /var/lib/tessaly with the simulated MCA: it starts, talks to the MCA, makes its
# files group-writable and ends on SIGTERM with the high voltage off.
#
#   bash scripts/test-package-root.sh [BUILD_DIR]      as root; downloads Debian's packages
#
# Takes several minutes (the root and the Qt run-time are downloaded); not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ "$(id -u)" = 0 ] || { echo "package root test: needs root" >&2; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y --no-install-recommends debootstrap >/dev/null

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/tessaly_*_amd64.deb | head -1)
root=$(mktemp -d /var/tmp/tessaly-root.XXXXXX)
chmod 755 "$root"  # a root file system every account may enter
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  umount "$root/dev/pts" 2>/dev/null || true
  umount "$root/dev" 2>/dev/null || true
  # Never removed while anything is still mounted inside it (the bind-mounted /dev above all).
  if grep -q " $root/" /proc/mounts; then
    echo "package root test: $root still has mounts; left in place" >&2
  elif [ -z "${KEEP_ROOT:-}" ]; then
    rm -rf "$root" "$root.log"
  fi
}
trap cleanup EXIT
fail() { echo "package root test: $*" >&2; exit 1; }

echo "package root test: debootstrap into $root"
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$root.log" 2>&1 \
  || { tail -20 "$root.log" >&2; fail "debootstrap failed"; }
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

echo "package root test: apt-get install ./$(basename "$deb")"
in_root sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$(basename "$deb")" \
  >"$root/tmp/install.log" 2>&1 || { tail -30 "$root/tmp/install.log" >&2; fail "the package did not install"; }
[ "$(in_root stat -c '%G %a' /var/lib/tessaly)" = "tessaly 2775" ] || fail "the program folder is not the group's"
for f in NUKLIDY.DAT uzivatel.txt MCA.CFG OPAK.CFG MANUAL.html; do
  in_root test -f "/var/lib/tessaly/$f" || fail "postinst did not lay out $f"
done

# An ordinary account, as the README makes it.
in_root useradd -m -s /bin/sh station
in_root usermod -aG tessaly,dialout station
as_station() {
  chroot --userspec=station:station --groups=tessaly,dialout "$root" /usr/bin/env -i \
    PATH=/usr/bin:/bin HOME=/home/station LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@"
}
as_station sh -c 'mca-sim --log /tmp/mca-sim.log /var/lib/tessaly >/dev/null 2>&1 &'
for _ in $(seq 100); do in_root test -e /var/lib/tessaly/COM1 && break; sleep 0.1; done
in_root test -e /var/lib/tessaly/COM1 || fail "the simulator did not link COM1"
as_station sh -c 'TESSALY_TEST_LOG=/tmp/shown.log tessaly >/tmp/tessaly.out 2>&1 & echo $! >/tmp/tessaly.pid'
pid=$(cat "$root/tmp/tessaly.pid")
for _ in $(seq 300); do
  grep -q 'SN;HV=1300' "$root/tmp/mca-sim.log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q 'SN;HV=1300' "$root/tmp/mca-sim.log" 2>/dev/null \
  || { cat "$root/tmp/tessaly.out" "$root/tmp/shown.log" 2>/dev/null >&2; fail "the station did not set the MCA up"; }
sleep 2
kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$pid" 2>/dev/null || fail "still running 10 s after SIGTERM"
grep -q 'SN;HV=0' "$root/tmp/mca-sim.log" || fail "the high voltage was not switched off"
pkill -f "mca-sim --log /tmp/mca-sim.log" || true
[ ! -s "$root/tmp/shown.log" ] || { cat "$root/tmp/shown.log" >&2; fail "the start showed a message"; }
# What the station made belongs to the group and is group-writable.
# The audit key is the one exception: the group reads it and nobody else; nobody writes it.
gid=$(in_root getent group tessaly | cut -d: -f3)
bad=$(find "$root/var/lib/tessaly" -mindepth 1 ! -type l ! -name audit.key \( ! -group "$gid" -o ! -perm -g+w \) -printf '%M %u:%g %p\n')
if [ -e "$root/var/lib/tessaly/audit.key" ]; then
  [ "$(stat -c '%a %g' "$root/var/lib/tessaly/audit.key")" = "640 $gid" ] || bad="$bad audit.key: $(stat -c '%a %g' "$root/var/lib/tessaly/audit.key")"
fi
[ -z "$bad" ] || fail "not the group's to write: $bad"
in_root ls -l /var/lib/tessaly
echo "package root test: ok"
