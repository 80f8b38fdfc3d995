#!/usr/bin/env bash
# Installs the build dependencies, builds everything and runs all tests: the gcc build in build/,
# then the sanitized clang build in build-asan/ (scripts/test-sanitized.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_POSTGRES_TESTS=ON
cmake --build build -j"$(nproc)"
status=0
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" -LE postgres) || status=$?
# The records and whole-program tests once more with the records on a PostgreSQL server: a
# throw-away cluster in a temporary folder on the loopback address, stopped afterwards.
bash scripts/test-postgres.sh build || status=$?
# Then the same suite built with clang's address, undefined-behaviour and leak sanitizers.
SKIP_DEPS=1 bash scripts/test-sanitized.sh || status=$?
exit "$status"
