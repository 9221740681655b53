#!/usr/bin/env bash
# Checks the include rules of the layers and of core's subsystems (docs/ARCHITECTURE.md):
# - src/crypto includes nothing of core, the window or the CLI; core includes neither of the latter two;
# - a core subsystem includes only the public headers of the subsystems it may use;
# - a private header (one beside the sources, outside include/) is included only from its own folder.
# Exit 1 and one line per broken rule.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Which core subsystems each one may use ("." is core's top level: secrets, version, code pages...).
declare -A allowed=(
  [.]="."
  [files]=". files"
  [hashing]=". files hashing"
  [settings]=". settings"
  [texts]=". settings texts"
)

status=0
fail() {
  echo "$1" >&2
  status=1
}

# The subsystem a core file belongs to: its folder under src/core or src/core/include/zelkora/core.
area_of() {
  local rel="${1#src/core/}"
  rel="${rel#include/zelkora/core/}"
  case "$rel" in
    */*) echo "${rel%%/*}" ;;
    *) echo "." ;;
  esac
}

while IFS= read -r file; do
  while IFS= read -r line; do
    inc="$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")"
    case "$file" in
      src/crypto/*)
        case "$inc" in zelkora/core/* | zelkora/app/* | zelkora/cli/*) fail "$file: the crypto layer includes $inc" ;; esac
        ;;
      src/core/*)
        case "$inc" in
          zelkora/core/*)
            rest="${inc#zelkora/core/}"
            case "$rest" in */*) used="${rest%%/*}" ;; *) used="." ;; esac
            area="$(area_of "$file")"
            [[ " ${allowed[$area]} " == *" $used "* ]] ||
              fail "$file: core/$area may not use core/$used ($inc)"
            ;;
          zelkora/*) ;;
          *)
            [ -f "$(dirname "$file")/$inc" ] && [[ "$inc" != */* ]] ||
              fail "$file: $inc is not a public header and not beside this file"
            ;;
        esac
        ;;
    esac
    case "$file" in
      src/core/* | src/crypto/*) ;;
      *) case "$inc" in *src/core/* | *src/crypto/internal/*) fail "$file: includes a private header ($inc)" ;; esac ;;
    esac
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'fuzz/*.cpp' 2>/dev/null ||
  find src tests bench fuzz -name '*.cpp' -o -name '*.h')

# A subsystem folder without its README (what it owns, what it may use) is a layout nobody explained.
for dir in src/core/*/; do
  [ "$dir" = src/core/include/ ] && continue
  [ -f "${dir}README.md" ] || fail "${dir%/}: no README.md saying what it owns and what it may use"
done
exit $status
