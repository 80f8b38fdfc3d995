#!/usr/bin/env bash
# Regenerates the pictures of every station window in docs/screens/: the station tests walk the
# windows as an operator opens them from the main window, on an 800 x 600 screen of Qt's
# offscreen platform, and each window saves its picture on the way.
#
#   bash scripts/screens.sh [BUILD_DIR]     (default: build; tests_station must be built)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
[ -x "$build/tests_station" ] || { echo "build tests_station first (cmake --build $build)" >&2; exit 1; }
out="$here/docs/screens"
rm -rf "$out"
mkdir -p "$out"
cd "$build"
TESSALY_SCREENS_DIR="$out" \
QT_QPA_PLATFORM="offscreen:configfile=$here/tests/station/screen-800x600.json" \
  ./tests_station --gtest_brief=1
ls "$out"
