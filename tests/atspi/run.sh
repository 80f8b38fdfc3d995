#!/usr/bin/env bash
# Runs drive_station.py the way a qualification script reaches the station: on a private X
# server (Xvfb) and a private session bus with the AT-SPI bus on it.
#
#   TESSALY_ATSPI=1 bash tests/atspi/run.sh BUILD_DIR
#
# BUILD_DIR holds tessaly and mca-sim. Exits 77 (a skip) with a message when something the run
# needs is missing: Xvfb, dbus-run-session, at-spi2-core, python3-pyatspi or the programs.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-}"

skip() {
  echo "SKIP: $*" >&2
  exit 77
}

# An X server, a session bus and a screen-reader client beside the whole test suite are more than a
# loaded build machine runs reliably, so the run is asked for explicitly.
[ "${TESSALY_ATSPI:-}" = 1 ] || skip "set TESSALY_ATSPI=1 to drive the station through AT-SPI"
[ -n "$build" ] || { echo "usage: bash tests/atspi/run.sh BUILD_DIR" >&2; exit 2; }
[ -x "$build/tessaly" ] || skip "$build/tessaly is not built"
[ -x "$build/mca-sim" ] || skip "$build/mca-sim is not built"
command -v Xvfb >/dev/null || skip "Xvfb is not installed (package xvfb)"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (package dbus-bin)"
launcher=
for f in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$f" ] && launcher="$f" && break
done
[ -n "$launcher" ] || skip "the AT-SPI bus launcher is not installed (package at-spi2-core)"

# pyatspi is a Debian package: prefer the system's Python, which sees it.
python=
for p in /usr/bin/python3 "$(command -v python3 || true)"; do
  [ -n "$p" ] && [ -x "$p" ] && "$p" -c 'import pyatspi' 2>/dev/null && python="$p" && break
done
[ -n "$python" ] || skip "no Python with pyatspi (package python3-pyatspi)"

export TESSALY_ATSPI_LAUNCHER="$launcher"
exec dbus-run-session -- "$python" "$here/drive_station.py" "$build" "$here/../../demo"
