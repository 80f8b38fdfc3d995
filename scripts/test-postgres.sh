#!/usr/bin/env bash
# Runs the tests labelled "postgres" (the records and whole-program tests with the records on a
# PostgreSQL server) of an already built tree against a throw-away server started here.
#
#   bash scripts/test-postgres.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
env_text=$(bash scripts/pg-test-server.sh start)
eval "$env_text"
trap 'bash scripts/pg-test-server.sh stop "$TESSALY_PG_DIR"' EXIT
status=0
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" -L postgres) || status=$?
exit "$status"
