#!/usr/bin/env bash
# Zelkora for Windows, cross-built on Debian with MinGW-w64 and tested under Wine.
#
#   scripts/windows.sh            Qt (Core, Gui, Widgets) for MinGW once, zelkora.exe and
#                                 zelkora-cli.exe, the tests under Wine, and the portable zip
#                                 build-win/zelkora-<version>-windows-x64.zip
#   scripts/windows.sh --ci       the CI lane: Qt Core alone, the command-line program, the
#                                 crypto/core/CLI tests under Wine and the round trips with the
#                                 Linux zelkora-cli (build/ must hold it; the script builds it)
#   scripts/windows.sh --qt core|full   only build (or find) that Qt
#   scripts/windows.sh --screenshots    after a full build: every page in both languages,
#                                 as the windows platform plugin draws it under Wine and
#                                 Xvfb, into docs/screenshots/windows/
#
# What is built once (Qt, argon2, GoogleTest) lives in a cache outside the clone,
# ${XDG_CACHE_HOME:-~/.cache}/zelkora, keyed by version and reused by every clone.
set -euo pipefail

ZK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=setup.sh
source "$ZK_ROOT/scripts/setup.sh"

ZK_WIN_PACKAGES=(
  g++-mingw-w64-x86-64-posix  # posix threads: std::thread
  wine64 wine
  qt6-base-dev-tools          # moc, rcc, uic: the host tools of the cross-built Qt
  dpkg-dev                    # apt-get source
  zip unzip xz-utils
  xvfb xauth imagemagick      # the window under Wine, its screenshots
  # Fonts for the window's tests under Wine (the offscreen platform reads font files
  # only): Wine's Tahoma, the window's first font, as every Windows system has it,
  # and DejaVu Sans (Condensed), the Linux build's.
  fonts-wine fonts-dejavu-core fonts-dejavu-extra
)

ZK_QT_VERSION=6.4.2
ZK_CACHE="${ZK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zelkora}"
ZK_TRIPLE=x86_64-w64-mingw32
ZK_TOOLCHAIN="$ZK_ROOT/cmake/mingw-w64-x86_64.cmake"
ZK_JOBS="${ZK_JOBS:-$(nproc)}"

log() { echo "[windows] $*"; }

# Source packages come from the same archive as the binary ones: add the deb-src
# line once when the machine has none.
zk_add_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local uri suite keyring opts=""
  uri="$(grep -rhsE '^URIs:' /etc/apt/sources.list.d/*.sources | grep -v security | head -1 | awk '{print $2}')"
  keyring="$(grep -rhsE '^Signed-By:' /etc/apt/sources.list.d/*.sources | head -1 | awk '{print $2}')"
  if [ -z "$uri" ]; then
    uri="$(grep -hsE '^deb ' /etc/apt/sources.list | grep -v security | head -1 | awk '{print $2}')"
  fi
  # apt refuses two entries for one archive whose Signed-By differ.
  [ -n "$keyring" ] && opts="[signed-by=$keyring] "
  suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  log "adding deb-src $opts$uri $suite main"
  echo "deb-src $opts$uri $suite main" | $sudo tee /etc/apt/sources.list.d/zelkora-src.list >/dev/null
  $sudo apt-get update -qq
}

# apt-get source NAME into $ZK_CACHE/src/NAME (once); prints the unpacked folder.
zk_source() {
  local name="$1" pattern="$2"
  local dir="$ZK_CACHE/src/$name"
  mkdir -p "$dir"
  if ! compgen -G "$dir/$pattern" >/dev/null; then
    zk_add_deb_src
    (cd "$dir" && apt-get source -qq "$name" >&2)
  fi
  compgen -G "$dir/$pattern" | head -1 | sed "s:/$::"
}

# --- Qt for MinGW ---------------------------------------------------------------
# core: QtCore alone (what the command-line program and the tests need);
# full: Core, Gui, Widgets, Test and the windows platform plugin (the window).
zk_qt_prefix() { echo "$ZK_CACHE/qt-$ZK_QT_VERSION-mingw-$1"; }

zk_build_qt() {
  local flavour="$1"
  local prefix
  prefix="$(zk_qt_prefix "$flavour")"
  if [ -f "$prefix/.complete" ]; then
    log "Qt $ZK_QT_VERSION ($flavour) for MinGW: $prefix"
    return 0
  fi
  local src
  src="$(zk_source qt6-base "qt6-base-$ZK_QT_VERSION*/")"
  local build="$ZK_CACHE/build/qt-$flavour"
  # With OpenGL off, 6.4.2's qwindows plugin still takes the dynamic-GL branch in one
  # file (the dynamicgl feature stays on for Windows): guard it as every other use is.
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    "$src/src/plugins/platforms/windows/qwindowswindow.cpp"
  # The cached build outlives the clone that started it: it names a copy of the
  # toolchain file kept beside it, never a file inside a clone.
  local toolchain="$ZK_CACHE/toolchain/mingw-w64-x86_64.cmake"
  mkdir -p "$(dirname "$toolchain")"
  cmp -s "$ZK_TOOLCHAIN" "$toolchain" || cp "$ZK_TOOLCHAIN" "$toolchain"
  rm -rf "$prefix"
  # An interrupted build goes on where it stopped.
  [ -f "$build/build.ninja" ] || rm -rf "$build"
  mkdir -p "$build"
  local common=(
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_BUILD_TYPE=Release
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DBUILD_SHARED_LIBS=ON
    -DFEATURE_pkg_config=OFF
    -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DFEATURE_xml=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_zstd=OFF
    # Debian's tarball lacks Wintab's headers. Direct2D stays on: without it 6.4.2's
    # qwindows.dll misses QWindowsDirectWriteFontDatabase at link time.
    -DFEATURE_tabletevent=OFF
  )
  if [ "$flavour" = core ]; then
    common+=(-DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_testlib=OFF)
  else
    common+=(
      -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON
      -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF
      -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
      -DFEATURE_vulkan=OFF -DFEATURE_accessibility=ON
    )
  fi
  log "building Qt $ZK_QT_VERSION ($flavour) for MinGW into $prefix (once; log: $build/build.log)"
  local t0 t1
  t0=$(date +%s)
  (
    cd "$build"
    if [ ! -f build.ninja ]; then
      nice -n 19 cmake -G Ninja "$src" "${common[@]}" >"$build/configure.log" 2>&1 || {
        tail -40 "$build/configure.log" >&2
        exit 1
      }
    fi
    /usr/bin/time -a -f "%e s wall, %U s user, %S s system" -o "$build/time.txt" \
      nice -n 19 cmake --build . -j "$ZK_JOBS" >>"$build/build.log" 2>&1 || {
      tail -40 "$build/build.log" >&2
      exit 1
    }
    nice -n 19 cmake --install . >"$build/install.log" 2>&1
  )
  t1=$(date +%s)
  cp "$build/time.txt" "$prefix/build-time.txt"
  log "Qt ($flavour) built in $((t1 - t0)) s: $(cat "$build/time.txt")"
  touch "$prefix/.complete"
  rm -rf "$build"
}

# --- argon2 and GoogleTest for MinGW ------------------------------------------------
# Debian's archive has no orig tarball for argon2; cryptsetup's source carries the
# same reference code. A static library with a pkg-config file, as libargon2-dev has.
zk_build_argon2() {
  local prefix="$ZK_CACHE/argon2-mingw"
  [ -f "$prefix/.complete" ] && return 0
  local src
  src="$(zk_source cryptsetup "cryptsetup-*/")/lib/crypto_backend/argon2"
  log "building argon2 (reference code) for MinGW into $prefix"
  rm -rf "$prefix"
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/obj" "$prefix/share/licenses/argon2"
  local f
  for f in argon2.c core.c encoding.c ref.c thread.c blake2/blake2b.c; do
    nice -n 19 "$ZK_TRIPLE-gcc-posix" -std=c89 -O3 -I"$src" -I"$src/blake2" -c "$src/$f" \
      -o "$prefix/obj/$(basename "$f" .c).o"
  done
  "$ZK_TRIPLE-ar" rcs "$prefix/lib/libargon2.a" "$prefix"/obj/*.o
  rm -rf "$prefix/obj"
  cp "$src/argon2.h" "$prefix/include/"
  cp "$src/LICENSE" "$prefix/share/licenses/argon2/"
  cat >"$prefix/lib/pkgconfig/libargon2.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libargon2
Description: Argon2 reference implementation (from cryptsetup's source)
Version: 20190702
Libs: -L\${libdir} -largon2
Cflags: -I\${includedir}
PC
  touch "$prefix/.complete"
}

# GoogleTest from Debian's /usr/src/googletest, cross-built once.
zk_build_gtest() {
  local prefix="$ZK_CACHE/googletest-mingw"
  [ -f "$prefix/.complete" ] && return 0
  log "building GoogleTest for MinGW into $prefix"
  local build="$ZK_CACHE/build/googletest"
  rm -rf "$build" "$prefix"
  nice -n 19 cmake -S /usr/src/googletest -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ZK_TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  nice -n 19 cmake --build "$build" -j "$ZK_JOBS" >/dev/null
  cmake --install "$build" >/dev/null
  rm -rf "$build"
  touch "$prefix/.complete"
}

# --- Zelkora for Windows -------------------------------------------------------------
# The environment of the cross build and of Wine: the prefixes the toolchain file
# searches, argon2's pkg-config file (never the build machine's), a Wine prefix of
# our own, and the folders Wine finds the Qt and MinGW runtime DLLs in.
zk_win_env() {
  local flavour="$1"
  local qt
  qt="$(zk_qt_prefix "$flavour")"
  export ZK_MINGW_PREFIXES="$qt;$ZK_CACHE/argon2-mingw;$ZK_CACHE/googletest-mingw"
  export PKG_CONFIG_LIBDIR="$ZK_CACHE/argon2-mingw/lib/pkgconfig"
  unset PKG_CONFIG_PATH
  export WINEPREFIX="${ZK_WINEPREFIX:-$ZK_CACHE/wine}"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local runtime
  runtime="$(zk_mingw_runtime_dir)"
  export WINEPATH="Z:${qt//\//\\}\\bin;Z:${runtime//\//\\};Z:\\usr\\$ZK_TRIPLE\\lib"
  export QT_PLUGIN_PATH="Z:${qt//\//\\}\\plugins"
  # Qt's offscreen platform (the window's tests) reads fonts from its prefix's lib/fonts
  # on Windows; Wine passes no QT_* variable to point it elsewhere.
  if [ "$flavour" = full ]; then
    local font
    mkdir -p "$qt/lib/fonts"
    for font in /usr/share/wine/fonts/tahoma*.ttf /usr/share/fonts/truetype/dejavu/*.ttf; do
      [ -e "$qt/lib/fonts/${font##*/}" ] || ln -s "$font" "$qt/lib/fonts/"
    done
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  # One wineserver for the whole run: by default it quits three seconds after its
  # last client, and a test starting in that instant loses its connection
  # ("recvmsg: Connection reset by peer") and fails for nothing it did.
  # Wine's own background programs (services, the desktop) are started by the first
  # program of a session and keep its output open while they live: start them here,
  # writing nowhere, or a test whose output is read would never seem to end.
  if [ -z "${ZK_WINESERVER_UP:-}" ]; then
    wineserver -p
    wine wineboot >/dev/null 2>&1 </dev/null || true
    ZK_WINESERVER_UP=1
    trap 'wineserver -k 2>/dev/null || true' EXIT
  fi
}

# libstdc++-6.dll, libgcc_s_seh-1.dll (posix flavour); libwinpthread-1.dll is in the sysroot.
zk_mingw_runtime_dir() {
  dirname "$("$ZK_TRIPLE-g++-posix" -print-file-name=libstdc++-6.dll)"
}

# Configures and builds Zelkora for Windows in build-win-<flavour>: core (the
# command-line program and the crypto/core/CLI tests) or full (also the window).
zk_build_zelkora() {
  local flavour="$1"
  local dir="$ZK_ROOT/build-win-$flavour"
  local gui=OFF
  [ "$flavour" = full ] && gui=ON
  zk_win_env "$flavour"
  cmake -S "$ZK_ROOT" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ZK_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DZELKORA_WERROR=ON -DZELKORA_BUILD_GUI=$gui -DZELKORA_BUILD_TESTS=ON -DZELKORA_BUILD_BENCH=OFF \
    ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
  log "building Zelkora for Windows ($flavour) in $dir"
  nice -n 10 cmake --build "$dir" -j "$ZK_JOBS"
}

# The tests under Wine (the oracle-library tests are Linux-only).
zk_test_zelkora() {
  local flavour="$1"
  zk_win_env "$flavour"
  local labels="crypto|core|cli"
  [ "$flavour" = full ] && labels="crypto|core|cli|app"
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$ZK_ROOT/build-win-$flavour" -L "$labels" \
    -j "$ZK_JOBS" --output-on-failure --timeout 600
}

# --- the portable zip ---------------------------------------------------------------
zk_version() {
  sed -n 's/^project(Zelkora VERSION \([0-9.]*\).*/\1/p' "$ZK_ROOT/CMakeLists.txt"
}

# build-win-full/zelkora-<version>-windows-x64.zip: both programs, the Qt DLLs and
# the windows platform plugin, the MinGW runtime, Skins, langs.ini, Qt's Russian
# texts and the licences. zlk.ini is written beside the programs when that folder
# is writable, else in %APPDATA%\Zelkora.
zk_pack() {
  local qt build version name stage runtime
  qt="$(zk_qt_prefix full)"
  build="$ZK_ROOT/build-win-full"
  version="$(zk_version)"
  name="zelkora-$version-windows-x64"
  stage="$build/zip/$name"
  runtime="$(zk_mingw_runtime_dir)"
  rm -rf "$build/zip" "$build/$name.zip"
  mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations" "$stage/licenses"
  cp "$build/bin/zelkora.exe" "$build/bin/zelkora-cli.exe" "$stage/"
  cp "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$stage/"
  cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
  if [ -f "$qt/plugins/styles/qwindowsvistastyle.dll" ]; then
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
  fi
  cp "$runtime/libstdc++-6.dll" "$runtime/libgcc_s_seh-1.dll" "/usr/$ZK_TRIPLE/lib/libwinpthread-1.dll" "$stage/"
  cp -r "$build/bin/Skins" "$stage/"
  cp /usr/share/qt6/translations/qtbase_ru.qm "$stage/translations/"
  # Qt finds its plugins and texts beside the program.
  printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$stage/qt.conf"
  (cd "$stage" && wine "$build/bin/zelkora-write-langs.exe" langs.ini)
  [ -s "$stage/langs.ini" ] || { echo "langs.ini was not written" >&2; exit 1; }
  cp "$ZK_ROOT/LICENSE" "$stage/licenses/LICENSE.txt"
  local qtsrc
  qtsrc="$(zk_source qt6-base "qt6-base-$ZK_QT_VERSION*/")"
  cp "$qtsrc/LICENSES/LGPL-3.0-only.txt" "$stage/licenses/Qt-LGPL-3.0.txt"
  cp "$qtsrc/LICENSES/GPL-3.0-only.txt" "$stage/licenses/Qt-GPL-3.0.txt"
  cp "$ZK_CACHE/argon2-mingw/share/licenses/argon2/LICENSE" "$stage/licenses/argon2.txt"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/MinGW-runtime.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/MinGW-w64.txt" 2>/dev/null || true
  "$ZK_TRIPLE-strip" --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/platforms/*.dll "$stage"/styles/*.dll 2>/dev/null || true
  (cd "$build/zip" && zip -qr9 "$build/$name.zip" "$name")
  log "packed $build/$name.zip ($(du -h "$build/$name.zip" | cut -f1))"
}

zk_screenshots() {
  local out="$ZK_ROOT/docs/screenshots/windows"
  zk_win_env full
  mkdir -p "$out"
  (cd "$ZK_ROOT/build-win-full/bin" &&
    QT_QPA_PLATFORM=windows xvfb-run -a -s "-screen 0 1280x1024x24" wine ./zelkora-screenshots.exe "$out")
  ls -1 "$out"
}

# --- main -------------------------------------------------------------------------
zk_step() { # zk_step NAME COMMAND...: runs it and records its wall time
  local name="$1" t0=$SECONDS
  shift
  "$@"
  ZK_TIMES+=("$name: $((SECONDS - t0)) s")
}

# The Linux zelkora-cli the round trips compare against: the tested build's, or a
# core-only build made here.
zk_linux_cli() {
  local candidate
  for candidate in build-ci build build-core; do
    if [ -x "$ZK_ROOT/$candidate/bin/zelkora-cli" ]; then
      echo "$ZK_ROOT/$candidate/bin/zelkora-cli"
      return 0
    fi
  done
  # A Linux build: none of the cross build's pkg-config and prefix settings (the steps
  # before this one set them in this shell).
  (cd "$ZK_ROOT" && unset PKG_CONFIG_LIBDIR ZK_MINGW_PREFIXES &&
    cmake --preset core-only >/dev/null && cmake --build --preset core-only -j "$ZK_JOBS" >&2)
  echo "$ZK_ROOT/build-core/bin/zelkora-cli"
}

zk_round_trips() {
  local flavour="$1" linux
  linux="$(zk_linux_cli)"
  zk_win_env "$flavour"
  bash "$ZK_ROOT/tests/windows/cli_under_wine.sh" "$linux" "$ZK_ROOT/build-win-$flavour/bin/zelkora-cli.exe"
}

zk_windows_main() {
  local mode=full qt_only=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --ci) mode=ci ;;
      --qt) qt_only="$2"; shift ;;
      --screenshots) mode=screenshots ;;
      *) echo "usage: $0 [--ci] [--qt core|full] [--screenshots]" >&2; exit 2 ;;
    esac
    shift
  done
  zk_install_packages "${ZK_WIN_PACKAGES[@]}"
  if [ -n "$qt_only" ]; then
    zk_build_qt "$qt_only"
    return 0
  fi
  if [ "$mode" = screenshots ]; then
    zk_screenshots
    return 0
  fi
  local flavour=full
  [ "$mode" = ci ] && flavour=core
  ZK_TIMES=()
  zk_step qt zk_build_qt "$flavour"
  zk_step argon2 zk_build_argon2
  zk_step googletest zk_build_gtest
  zk_step build zk_build_zelkora "$flavour"
  zk_step tests zk_test_zelkora "$flavour"
  zk_step round-trips zk_round_trips "$flavour"
  if [ "$mode" = full ]; then
    zk_step zip zk_pack
  fi
  log "times (wall): ${ZK_TIMES[*]}"
  if [ -f "$(zk_qt_prefix "$flavour")/build-time.txt" ]; then
    log "Qt ($flavour) was built once in: $(cat "$(zk_qt_prefix "$flavour")/build-time.txt")"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  zk_windows_main "$@"
fi
