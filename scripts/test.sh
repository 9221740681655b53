#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./scripts/test.sh          the normal build (build/)
#   ./scripts/test.sh --asan   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

preset=dev
if [ "${1:-}" = "--asan" ]; then
  preset=asan-ubsan
fi
# CI builds with warnings as errors.
if [ "${CI:-}" = "true" ]; then
  preset="${preset/dev/ci}"
  [ "$preset" = "asan-ubsan" ] && preset=asan-ubsan-ci
fi

zk_install_packages

# The tree is formatted with its .clang-format.
"$ZK_ROOT/scripts/format.sh"
# Core's subsystems and the layers include only what they may use.
"$ZK_ROOT/scripts/check_layers.sh"

zk_build "$preset"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$ZK_ROOT"
ctest --preset "$preset" -j "$(nproc)" --timeout 600

# The tray with a real one: an X server (Xvfb) with a window manager that has a
# system tray (IceWM). The offscreen platform above has no tray, so these run here.
build_dir=build
case "$preset" in asan-ubsan*) build_dir=build-asan ;; esac
tray_tests="$build_dir/bin/zk_app_tray_tests"
if [ -x "$tray_tests" ]; then
  env -u DBUS_SESSION_BUS_ADDRESS xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    icewm >/dev/null 2>&1 &
    wm=$!
    # The X11 platform libraries keep caches until exit: leaks are checked by the run above.
    ASAN_OPTIONS="${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}" ZK_REQUIRE_TRAY=1 QT_QPA_PLATFORM=xcb \
      timeout 300 "$1"
    rc=$?
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    exit "$rc"' tray "$tray_tests"
fi

# The Debian package of the tested build (CPack), checked by lintian when it is
# installed, and reproducible: its dates are the last commit's, and a second
# package of the same build is the same bytes.
if [ "$preset" = dev ] || [ "$preset" = ci ]; then
  SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$ZK_ROOT" log -1 --format=%ct 2>/dev/null || echo 0)}"
  export SOURCE_DATE_EPOCH
  rm -rf build/packages build/packages-first
  (cd build && cpack -G DEB >/dev/null)
  mv build/packages build/packages-first
  (cd build && cpack -G DEB >/dev/null)
  for deb in build/packages/*.deb; do
    cmp "$deb" "build/packages-first/$(basename "$deb")" || { echo "FAIL: $deb differs between two builds" >&2; exit 1; }
  done
  rm -rf build/packages-first
  scripts/check_versions.sh build --deb
  if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error --tag-display-limit 0 build/packages/*.deb
  fi
fi

# The layers below the window build and pass their tests without it (no Qt Widgets).
if [ "$preset" = dev ] || [ "$preset" = ci ]; then
  zk_build core-only
  ctest --preset core-only -j "$(nproc)" --timeout 600
fi

# A short libFuzzer run of each target (fuzz/) when clang is installed: 10 s each.
if command -v clang++-14 >/dev/null 2>&1 && [ "${ZK_SKIP_FUZZ:-0}" != 1 ]; then
  zk_build fuzz
  mkdir -p build-fuzz/logs
  # Targets that write and re-read settings files run from memory-backed
  # storage where there is some: a flush to the disk costs each input most of a second.
  fuzz_tmp="${TMPDIR:-/tmp}"
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then fuzz_tmp=/dev/shm; fi
  for target in build-fuzz/bin/zk_fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name="$(basename "$target")"
    log="build-fuzz/logs/$name.log"
    # The seeds are copied: libFuzzer adds what it finds to its first corpus folder.
    corpus="$ZK_ROOT/build-fuzz/corpus/${name#zk_fuzz_}" # absolute: a target may change its folder
    mkdir -p "$corpus"
    seeds="fuzz/corpus/${name#zk_fuzz_}"
    if [ -d "$seeds" ]; then cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true; fi
    echo "fuzzing $name for 10 s"
    TMPDIR="$fuzz_tmp" "$target" -max_total_time=10 -timeout=20 "$corpus" >"$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
  done
fi
