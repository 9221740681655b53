#!/usr/bin/env bash
# Prints Zelkora's speed beside the general crypto libraries on this machine,
# as ratios, measured in the same run. Each table comes from a script in
# bench/compare.d/ (run in name order); pass names to run only some, e.g.
#   bench/compare.sh hashes ciphers
set -euo pipefail
ZK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ZK_ROOT/scripts/setup.sh"
zk_install_packages "${ZK_BENCH_PACKAGES[@]}"
zk_build dev
export ZK_BIN="$ZK_ROOT/build/bin"
for script in "$ZK_ROOT"/bench/compare.d/*.sh; do
  name="$(basename "$script" .sh)"
  name="${name#[0-9][0-9]-}"
  if [ $# -gt 0 ] && [[ ! " $* " =~ " $name " ]]; then
    continue
  fi
  echo "== $name =="
  bash "$script"
  echo
done
