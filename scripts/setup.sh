#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs the Debian packages the build needs
# (when some are missing) and configures and builds the given preset.
set -euo pipefail

ZK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

ZK_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libcrypto++-dev libbotan-2-dev rhash openssl  # the tests' oracles
  clang libclang-rt-14-dev clang-format-14
  time
  libargon2-dev  # the sealed format's key derivation (Argon2id)
  xvfb xauth fonts-dejavu-core fonts-dejavu-extra
  icewm  # a window manager with a system tray: the tray's tests run under Xvfb with it
  qt6-translations-l10n  # Qt's own texts (Yes/No, the file dialogs) in the window's language
  # Checks of the installed files and the package: man -l, desktop-file-validate,
  # appstreamcli, dpkg-shlibdeps (CPack's computed dependencies), lintian.
  man-db desktop-file-utils appstream dpkg-dev file fakeroot lintian
  zsh fish  # the installed shell completions are loaded and asked by their shells
)

# Libraries only bench/compare.sh measures against (it installs them itself).
ZK_BENCH_PACKAGES=(
  libgcrypt20-dev nettle-dev libtomcrypt-dev librhash-dev
  php-cli  # the one Debian HAVAL (PHP's hash extension)
  age gnupg  # sealed files beside `age -p` and `gpg -c`
)

zk_install_packages() {
  local missing=()
  for p in "${ZK_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      echo "error: these Debian packages are missing and I cannot install them without root: ${missing[*]}" >&2
      exit 1
    fi
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zk_build() {
  local preset="$1"
  cd "$ZK_ROOT"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}
