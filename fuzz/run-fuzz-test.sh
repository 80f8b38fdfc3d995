#!/usr/bin/env bash
# One ctest entry of a fuzz target: every input of the committed corpus, then a short run
# with a fixed seed. The committed corpus is only read: libFuzzer writes new inputs into the
# first corpus folder, which is a temporary one here. A crash leaves its input in <artifacts>.
#
#   run-fuzz-test.sh <target> <corpus> <runs> <max_len> <artifacts> [dictionary]
set -euo pipefail
target=$1 corpus=$2 runs=$3 max_len=$4 artifacts=$5 dict=${6:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-fuzz-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
args=(-seed=1 -runs="$runs" -max_total_time=20 -max_len="$max_len" -timeout=10
      -print_final_stats=1 -artifact_prefix="$artifacts/$(basename "$target")-")
[[ -n "$dict" ]] && args+=(-dict="$dict")
"$target" "${args[@]}" "$work" "$corpus"
