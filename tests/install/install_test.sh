#!/usr/bin/env bash
# The station installed as the package installs it (cmake --install into a staging folder):
# every file lands where a station PC expects it, and the installed program lays out each sample
# file its program folder lacks at the start (never replacing the station's own) and says so.
#
#   tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$stage"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >"$stage/install.log" \
  || { cat "$stage/install.log" >&2; fail "cmake --install failed"; }
root=$stage/root
for f in usr/bin/tessaly usr/bin/mca-sim usr/share/tessaly/MANUAL.html \
         usr/share/tessaly/sample/NUKLIDY.DAT usr/share/tessaly/sample/uzivatel.txt \
         usr/share/tessaly/sample/MCA.CFG usr/share/tessaly/sample/OPAK.CFG \
         usr/share/applications/tessaly.desktop \
         usr/share/icons/hicolor/scalable/apps/tessaly.svg \
         usr/lib/udev/rules.d/60-tessaly-serial.rules \
         usr/bin/tessaly-kiosk-session usr/share/xsessions/tessaly-kiosk.desktop \
         usr/share/doc/tessaly/copyright usr/share/doc/tessaly/changelog.Debian.gz; do
  [ -s "$root/$f" ] || fail "$f is missing or empty"
done
for p in tessaly mca-sim tessaly-kiosk-session tessaly-pin tessaly-to-server; do
  [ -x "$root/usr/bin/$p" ] || fail "$p not executable"
done
grep -qx 'Exec=tessaly-kiosk-session' "$root/usr/share/xsessions/tessaly-kiosk.desktop" || fail "kiosk session does not start its script"
grep -qx 'Exec=tessaly' "$root/usr/share/applications/tessaly.desktop" || fail "menu entry does not start tessaly"
rule=$root/usr/lib/udev/rules.d/60-tessaly-serial.rules
grep -q '^SUBSYSTEM.*GROUP="dialout"' "$rule" || fail "serial rule without dialout"
# One station's adapter gets the short name only where the administrator names it.
! grep -q '^[^#]*SYMLINK' "$rule" || fail "the serial rule names every adapter /dev/tessaly-mca"
grep -q '^#SUBSYSTEM.*ATTRS{serial}==.*SYMLINK+="tessaly-mca"' "$rule" || fail "no template rule for the short name"
# Nothing of the build or the tests is installed.
extra=$(cd "$root" && find . -type f | grep -Ev '^\./usr/(bin/(tessaly|mca-sim|tessaly-restore|tessaly-pin|tessaly-to-server|tessaly-kiosk-session)$|share/(tessaly|applications|icons|doc|xsessions)/|lib/udev/rules\.d/)' || true)
[ -z "$extra" ] || fail "unexpected files installed: $extra"

# The installed program on a program folder that holds one file of its own.
station=$stage/station
mkdir -p "$station"
own_opak=$(printf '[Cas mereni]\r\n 90 \r\n[Cas cekani]\r\n 0 \r\n 5 \r\n 0 \r\n[Nuklid]\r\n 0 \r\n[STOP cetnost]\r\n 0 \r\nx')
printf '%s' "${own_opak%x}" >"$station/OPAK.CFG"
export QT_QPA_PLATFORM=offscreen TESSALY_TEST_LOG=$stage/shown.log
"$root/usr/bin/tessaly" --data-dir "$station" >"$stage/out.log" 2>&1 &
pid=$!
for _ in $(seq 200); do
  grep -q 'Byly do ní vloženy' "$stage/shown.log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "Ve složce programu $station chyběly soubory. Byly do ní vloženy ukázkové soubory: NUKLIDY.DAT, uzivatel.txt, MCA.CFG, MANUAL.html\." "$stage/shown.log" 2>/dev/null \
  || { cat "$stage/out.log" "$stage/shown.log" >&2 2>/dev/null; fail "no first-start message"; }
[ "$(cat "$station/OPAK.CFG")" = "$(printf '%s' "${own_opak%x}")" ] || fail "the station's own OPAK.CFG was replaced"
[ "$(stat -c %a "$station/MCA.CFG")" = 664 ] || fail "laid-out MCA.CFG is not group-writable: $(stat -c %a "$station/MCA.CFG")"
for f in NUKLIDY.DAT uzivatel.txt MCA.CFG; do
  cmp -s "$station/$f" "$root/usr/share/tessaly/sample/$f" || fail "$f not laid out from the installed samples"
done
cmp -s "$station/MANUAL.html" "$root/usr/share/tessaly/MANUAL.html" || fail "the manual was not laid out"
# The service log of that start.
grep -q ' I tessaly: Tessaly.* starts; program folder '"$station" "$station/tessaly.log" \
  && grep -q ' I tessaly: first start: sample files laid out: NUKLIDY.DAT' "$station/tessaly.log" \
  && grep -q " I tessaly: box .*Byly do ní vloženy" "$station/tessaly.log" \
  || { cat "$station/tessaly.log" >&2 2>/dev/null; fail "the start is missing from tessaly.log"; }
echo "install test: ok"
