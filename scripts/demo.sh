#!/usr/bin/env bash
# The demo: builds Tessaly and the MCA simulator, lays out the program folder demo-run/ from
# the sample files in demo/, starts the simulated MCA on demo-run/COM1 and starts Tessaly on
# that folder. The simulator stops when Tessaly ends.
#
#   bash scripts/demo.sh           keeps what earlier demo runs stored in demo-run/
#   bash scripts/demo.sh --fresh   starts again from the sample files alone
#
# While it runs, the simulated MCA can be told to misbehave, e.g.
#   echo "fault silence" > demo-run/COM1.ctl     (and "clear" to end it)
#   echo "vanish" > demo-run/COM1.ctl            (the adapter is unplugged; "appear" plugs it in)
# Its log of every frame received is demo-run/mca-sim.log; build/mca-sim --help tells the rest.
set -euo pipefail
cd "$(dirname "$0")/.."

fresh=0
for arg in "$@"; do
  case "$arg" in
    --fresh) fresh=1 ;;
    *) echo "usage: bash scripts/demo.sh [--fresh]" >&2; exit 2 ;;
  esac
done

# The packages: installed when one is missing (as root, or through sudo); a user account on a
# PC that has them all runs the demo without root.
if ! bash scripts/deps.sh --check; then
  bash scripts/deps.sh
fi
# Only what the demo needs: the station, the simulator and the sample-kit writer.
cmake -S . -B build
cmake --build build -j"$(nproc)" --target tessaly mca-sim demo-kits

# The program folder: the sample files, without overwriting what the station has written since
# (settings, databases, spectra), unless --fresh.
if [ "$fresh" = 1 ]; then
  rm -rf demo-run
fi
mkdir -p demo-run
for f in demo/*; do
  name=$(basename "$f")
  [ -e "demo-run/$name" ] || cp -r "$f" "demo-run/$name"
done

# The operator manual that the help button opens.
[ -e demo-run/MANUAL.html ] || cp data/MANUAL.html demo-run/MANUAL.html

# A few sample kits in an empty catalogue.
build/demo-kits demo-run

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no screen found (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "      Run the demo from a desktop session; everything is built and laid out in demo-run/." >&2
  exit 1
fi

# The simulated MCA at real speed, its replies paced at the line's 115200 baud. The default
# script: a background with a trace of Tc-99m, then the two parts of a Tc-99m kit's strip
# (about 95 % purity), over and over.
build/mca-sim demo-run --baud 115200 --log demo-run/mca-sim.log &
sim=$!
stop_sim() {
  if kill -0 "$sim" 2>/dev/null; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
}
trap stop_sim EXIT INT TERM

for _ in $(seq 50); do
  [ -L demo-run/COM1 ] && break
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "demo: the MCA simulator did not start" >&2
    exit 1
  fi
  sleep 0.1
done

# The station's home locale (decimal comma) unless the desktop session chose one.
if [ -z "${LC_ALL:-}${LANG:-}" ] || [ "${LANG:-}" = C ] || [ "${LANG:-}" = POSIX ]; then
  if locale -a 2>/dev/null | grep -qi '^cs_CZ\.utf-\?8$'; then
    export LANG=cs_CZ.UTF-8
  fi
fi

status=0
# --demo: "Návrat do Windows" and "Vypnutí PC" end only the program; this PC stays on.
build/tessaly --data-dir demo-run --demo || status=$?
exit "$status"
