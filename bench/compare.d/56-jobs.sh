#!/usr/bin/env bash
# All cores on a batch: ZK_JOBS_COUNT (default 8) files of ZK_JOBS_MIB (default
# 32) MiB, in the page cache, encrypted with 3DES by zelkora-cli as it runs by
# default (as many jobs as cores) beside the same command with --jobs 1,
# interleaved, best of ZK_JOBS_ROUNDS (default 2) rounds. Wall time says what a
# user waits on an otherwise idle machine; CPU time shows what running jobs side
# by side costs.
set -euo pipefail
: "${ZK_BIN:?set ZK_BIN to the folder of zelkora-cli}"
cli="$ZK_BIN/zelkora-cli"
count="${ZK_JOBS_COUNT:-8}"
mib="${ZK_JOBS_MIB:-32}"
rounds="${ZK_JOBS_ROUNDS:-2}"
tmp="$(mktemp -d "${ZK_BENCH_DIR:-${TMPDIR:-/tmp}}/zk-jobs.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/src"
for i in $(seq 1 "$count"); do head -c "$((mib << 20))" /dev/urandom >"$tmp/src/f$i.bin"; done
printf 'benchmark password' >"$tmp/pw"
cat "$tmp"/src/*.bin >/dev/null

# Prints "<wall seconds> <cpu seconds>" of a command, its output discarded.
timed() {
  local TIMEFORMAT='%R %U %S'
  local t
  t=$( { time "$@" >/dev/null; } 2>&1)
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<<"$t"
}
faster() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
enc=(encrypt -c 3des -H sha256 --password-file "$tmp/pw")
best_all="" best_one="" cpu_all=0 cpu_one=0
for round in $(seq 1 "$rounds"); do
  rm -rf "$tmp/all" "$tmp/one" && mkdir -p "$tmp/all" "$tmp/one" && sync
  read -r w c < <(timed "$cli" "${enc[@]}" -o "$tmp/all" "$tmp"/src/*.bin)
  if [ -z "$best_all" ] || faster "$w" "$best_all"; then best_all=$w cpu_all=$c; fi
  sync
  read -r w c < <(timed "$cli" "${enc[@]}" --jobs 1 -o "$tmp/one" "$tmp"/src/*.bin)
  if [ -z "$best_one" ] || faster "$w" "$best_one"; then best_one=$w cpu_one=$c; fi
done
# Both runs wrote every result, each of the source's size plus the 16-byte header.
expected=$((mib * 1048576 + 16))
for dir in all one; do
  for i in $(seq 1 "$count"); do
    size=$(stat -c %s "$tmp/$dir/f${i}_enc.bin" 2>/dev/null || echo 0)
    [ "$size" = "$expected" ] || { echo "$dir/f${i}_enc.bin: $size bytes, not $expected" >&2; exit 1; }
  done
done
echo "$count files of $mib MiB, 3DES/SHA-256, file to file, best of $rounds interleaved runs" \
  "($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '  %-38s %8s %8s\n' "" "wall s" "CPU s"
printf '  %-38s %8.2f %8.2f\n' "zelkora-cli encrypt (default jobs)" "$best_all" "$cpu_all"
printf '  %-38s %8.2f %8.2f\n' "zelkora-cli encrypt --jobs 1" "$best_one" "$cpu_one"
printf '  default / --jobs 1 speed-up: %.2fx wall (goal >= 1.7 on 2 idle cores), CPU cost %.2fx\n' \
  "$(awk -v a="$best_all" -v b="$best_one" 'BEGIN { print b / a }')" \
  "$(awk -v a="$cpu_all" -v b="$cpu_one" 'BEGIN { print a / b }')"
