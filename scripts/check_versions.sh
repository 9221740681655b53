#!/usr/bin/env bash
# The version is the same everywhere it is written: CMakeLists.txt's project(),
# the top section of CHANGELOG.md (a release, not "Unreleased"), the Debian
# changelog, the AppStream release, the manual pages and, given a build folder,
# what zelkora-cli --version says and, with --deb, the .deb built there (with
# its Recommends).
#   check_versions.sh [BUILD [--deb]]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-}"
deb_too="${2:-}"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

version="$(sed -n 's/^project(Zelkora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "FAIL: no version in CMakeLists.txt" >&2; exit 1; }

top="$(grep -m1 '^## \[' "$root/CHANGELOG.md")"
[[ "$top" =~ ^"## [$version] - "[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] ||
  fail "CHANGELOG.md: the top section is '$top', not the release of $version"
[ "$(head -1 "$root/dist/debian/changelog")" = "zelkora ($version) unstable; urgency=medium" ] ||
  fail "dist/debian/changelog does not start with $version"
release="$(grep -m1 -o '<release version="[^"]*"' "$root/dist/linux/org.zelkora.Zelkora.metainfo.xml")"
[ "$release" = "<release version=\"$version\"" ] || fail "metainfo: the newest release is $release"
for page in "$root"/dist/linux/*.1; do
  grep -q "^\.TH .* \"Zelkora $version\"" "$page" || fail "$(basename "$page"): .TH names another version"
done

if [ -n "$build" ]; then
  said="$("$build/bin/zelkora-cli" --version)"
  [ "$said" = "zelkora-cli $version" ] || fail "zelkora-cli --version says '$said'"
  for deb in "$build"/packages/*.deb; do
    [ "$deb_too" = --deb ] || break
    [ -f "$deb" ] || fail "no .deb in $build/packages"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb"): version $(dpkg-deb -f "$deb" Version)"
    dpkg-deb -f "$deb" Recommends | grep -q 'qt6-translations-l10n' ||
      fail "$(basename "$deb") does not recommend qt6-translations-l10n"
  done
fi
[ "$failures" = 0 ] && echo "version $version everywhere"
exit $((failures > 0))
