#!/usr/bin/env bash
# Checks that every C++ file of the tree is as clang-format-14 formats it with
# the tree's .clang-format (exit 1 and the names of the files that differ).
#   ./scripts/format.sh         check
#   ./scripts/format.sh --fix   rewrite the files in place
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if ! command -v clang-format-14 >/dev/null 2>&1; then
  echo "error: clang-format-14 is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi
[ ${#files[@]} -gt 0 ] || exit 0

if [ "${1:-}" = "--fix" ]; then
  clang-format-14 -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! clang-format-14 --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "These files differ from clang-format-14's output (run ./scripts/format.sh --fix or cmake --build build --target format):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
