#!/usr/bin/env bash
# Runs one test binary many times in a row to shake out tests that fail only
# now and then (not part of CI). Each run draws a new random seed; the first
# failure stops the loop and its log names the seed that replays it.
#   ./scripts/repeat-tests.sh                       1,000 runs of build/bin/zk_crypto_tests
#   ./scripts/repeat-tests.sh 200 build/bin/zk_core_tests --gtest_filter='Batch*'
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs="${1:-1000}"
binary="${2:-build/bin/zk_crypto_tests}"
shift $(( $# > 2 ? 2 : $# ))
[ -x "$binary" ] || { echo "no $binary: build first (./scripts/test.sh)" >&2; exit 2; }
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
for ((run = 1; run <= runs; run++)); do
  if ! "$binary" "$@" >"$log" 2>&1; then
    cp "$log" build/repeat-tests-failure.log
    grep -E '^\[  FAILED  \]|^\[   SEED   \]' "$log" | sort -u
    echo "run $run of $runs failed; its whole output is in build/repeat-tests-failure.log" >&2
    exit 1
  fi
  (( run % 100 == 0 )) && echo "$run runs passed"
done
echo "all $runs runs of $binary passed"
