#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running the station need.
#
#   bash scripts/deps.sh           installs them (as root, or through sudo)
#   bash scripts/deps.sh --check   only tells whether all are there (exit 0) or not (exit 1)
set -euo pipefail
packages=(
  cmake g++ make ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6sql6-sqlite libsqlite3-dev qt6-qpa-plugins
  libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-liberation2 fonts-dejavu-core poppler-utils
  clang libclang-rt-14-dev llvm alsa-utils locales python3 qt6-translations-l10n
  libsodium-dev libfontconfig-dev
  libqt6sql6-psql postgresql
)
if [ "${1:-}" = --check ]; then
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || exit 1
  done
  locale -a 2>/dev/null | grep -qi '^cs_CZ\.utf-\?8$' || exit 1
  exit 0
fi
if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
# The station's home locale (decimal comma): the suite runs under it as well as under C.
if ! locale -a 2>/dev/null | grep -qi '^cs_CZ\.utf-\?8$'; then
  $SUDO localedef -i cs_CZ -f UTF-8 cs_CZ.UTF-8
fi
