#!/usr/bin/env bash
# Builds the window and saves a picture of every page in both languages (and the
# dark skin) into docs/screenshots/, under a virtual X display when available.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

zk_install_packages xvfb xauth
cd "$ZK_ROOT"
cmake --preset dev >/dev/null
cmake --build build --target zelkora-screenshots -j "$(nproc)"

out="$ZK_ROOT/docs/screenshots"
mkdir -p "$out"
if command -v xvfb-run >/dev/null 2>&1; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$ZK_ROOT/build/bin/zelkora-screenshots" "$out"
else
  QT_QPA_PLATFORM=offscreen "$ZK_ROOT/build/bin/zelkora-screenshots" "$out"
fi
ls -1 "$out"
