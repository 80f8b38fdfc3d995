#!/usr/bin/env bash
# The whole suite built with clang's AddressSanitizer and UndefinedBehaviorSanitizer (with
# LeakSanitizer), in build-asan, together with the libFuzzer targets' short runs (fuzz.*).
# Any report fails: the test program's own reports end it with a nonzero exit; the programs a
# test starts (build/tessaly, build/mca-sim, workers) inherit these options and write their
# reports into a folder that the test program checks at its end (tests/support/childsanitizer.h).
# Suppressions (third-party libraries only) are in tests/sanitizer/.
#
#   bash scripts/test-sanitized.sh            # installs the packages, builds, runs every test
#   SKIP_DEPS=1 bash scripts/test-sanitized.sh  # packages already installed (scripts/test.sh)
#   bash scripts/test-sanitized.sh -R e2e     # extra arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if [ "${SKIP_DEPS:-0}" != 1 ]; then
  bash scripts/deps.sh
fi

export CCACHE_BASEDIR="$root"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALY_SANITIZE=ON -DTESSALY_FUZZ=ON -DTESSALY_TEST_LOCALE=C
cmake --build "$root/build-asan" -j"$(nproc)"

supp="$root/tests/sanitizer"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:suppressions=$supp/asan.supp"
export LSAN_OPTIONS="exitcode=1:print_suppressions=0:suppressions=$supp/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
if [ -n "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi
export QT_QPA_PLATFORM=offscreen

cd "$root/build-asan"
ctest --output-on-failure -j"$(nproc)" "$@"
