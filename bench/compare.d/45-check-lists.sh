#!/usr/bin/env bash
# Checking and writing checksum lists beside the tools they stand in for:
#  (a) ZK_CHECK_COUNT (default 2000) files of 4 KiB: zelkora-cli check of a
#      sha256sum list named "list" (the hash left open: SHA-256 and HAVAL are
#      both computed) and of the same list as SHA256SUMS, beside sha256sum -c;
#      zelkora-cli hash-file -H sha256 beside sha256sum;
#  (b) one 512 MiB file in the page cache: zelkora-cli check -H sha256 beside
#      rhash -c and sha256sum -c.
# CPU time (user + system) is what the goals compare: wall time depends on
# what else the machine runs.
set -euo pipefail
: "${ZK_BIN:?set ZK_BIN to the folder of zelkora-cli}"
cli="$ZK_BIN/zelkora-cli"
count="${ZK_CHECK_COUNT:-2000}"
tmp="$(mktemp -d "${ZK_BENCH_DIR:-${TMPDIR:-/tmp}}/zk-check.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

# Prints "<wall seconds> <cpu seconds>" of the best of three runs, output discarded.
timed() {
  local TIMEFORMAT='%R %U %S' best="" t
  for _ in 1 2 3; do
    t=$( { time "$@" > /dev/null; } 2>&1 )
    t=$(awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<< "$t")
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { split(a, A, " "); split(b, B, " ");
      print (b == "" || A[2] < B[2]) ? a : b }')
  done
  echo "$best"
}
row() { printf '  %-46s %8.2f %8.2f\n' "$1" "$2" "$3"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

mkdir -p "$tmp/small"
for i in $(seq 1 "$count"); do head -c 4096 /dev/urandom > "$tmp/small/f$i.bin"; done
(cd "$tmp/small" && sha256sum -- *.bin > list && cp list SHA256SUMS)
cat "$tmp"/small/*.bin > /dev/null
cd "$tmp/small"
read -r zk_open_w zk_open_c < <(timed "$cli" check list)
read -r zk_named_w zk_named_c < <(timed "$cli" check SHA256SUMS)
read -r gnu_w gnu_c < <(timed sha256sum -c list)
read -r zk_hf_w zk_hf_c < <(timed "$cli" hash-file -H sha256 -- *.bin)
read -r gnu_hf_w gnu_hf_c < <(timed sha256sum -- *.bin)
echo "$count files of 4 KiB in the page cache, best of three (load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '  %-46s %8s %8s\n' "" "wall s" "CPU s"
row "zelkora-cli check list (SHA256 or HAVAL)" "$zk_open_w" "$zk_open_c"
row "zelkora-cli check SHA256SUMS" "$zk_named_w" "$zk_named_c"
row "sha256sum -c" "$gnu_w" "$gnu_c"
row "zelkora-cli hash-file -H sha256" "$zk_hf_w" "$zk_hf_c"
row "sha256sum" "$gnu_hf_w" "$gnu_hf_c"
printf '  check SHA256SUMS / sha256sum -c: %sx CPU (goal <= 1.5); hash-file / sha256sum: %sx\n' \
  "$(ratio "$zk_named_c" "$gnu_c")" "$(ratio "$zk_hf_c" "$gnu_hf_c")"

cd "$tmp"
rm -rf "$tmp/small"
head -c 536870912 /dev/urandom > big.bin
sha256sum big.bin > big.sha256
cat big.bin > /dev/null
read -r zk_w zk_c < <(timed "$cli" check big.sha256)
read -r rh_w rh_c < <(timed rhash -c big.sha256)
read -r gnu_w gnu_c < <(timed sha256sum -c big.sha256)
echo
echo "One 512 MiB file in the page cache, SHA-256, best of three"
printf '  %-46s %8s %8s\n' "" "wall s" "CPU s"
row "zelkora-cli check" "$zk_w" "$zk_c"
row "rhash -c" "$rh_w" "$rh_c"
row "sha256sum -c" "$gnu_w" "$gnu_c"
printf '  zelkora-cli / rhash: %sx wall, %sx CPU (goal <= 1)\n' "$(ratio "$zk_w" "$rh_w")" "$(ratio "$zk_c" "$rh_c")"
