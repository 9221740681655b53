#!/usr/bin/env bash
# All cores on one file: a 3DES file (ZK_CORES_MIB, default 1024 MiB, in the page
# cache) decrypted by zelkora-cli as it runs by default (CBC decryption split
# over two cores) beside the same command held to one core (taskset -c 0),
# interleaved. Wall time says what a user waits on an otherwise idle machine;
# CPU time shows what the split costs. On a busy machine the scheduler shares
# CPU per process group, so wall time there hides the second core. Each run
# starts with the previous result deleted and the page cache written out, so
# one run's write-back never lands in the next.
set -euo pipefail
: "${ZK_BIN:?set ZK_BIN to the folder of zelkora-cli}"
mib="${ZK_CORES_MIB:-1024}"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zk-cores.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
cli="$ZK_BIN/zelkora-cli"

head -c "$((mib << 20))" /dev/urandom >"$tmp/src.bin"
printf 'benchmark password' >"$tmp/pw"
"$cli" encrypt -c 3des -H sha256 --password-file "$tmp/pw" "$tmp/src.bin" >/dev/null
rm -f "$tmp/src.bin"
cat "$tmp/src_enc.bin" >/dev/null
mkdir -p "$tmp/all" "$tmp/one"

# Empties a result folder and writes the page cache out before a timed run.
fresh() {
  rm -f "$1"/*
  sync
}
# Prints "<wall seconds> <cpu seconds>" of a command, its output discarded.
timed() {
  local TIMEFORMAT='%R %U %S'
  local t
  t=$( { time "$@" >/dev/null; } 2>&1)
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<<"$t"
}
dec=(decrypt -c 3des -H sha256 --password-file "$tmp/pw")
best_all=0 best_one=0 cpu_all=0 cpu_one=0
for round in 1 2 3; do
  fresh "$tmp/all"
  read -r w c < <(timed "$cli" "${dec[@]}" -o "$tmp/all" "$tmp/src_enc.bin")
  if [ "$round" = 1 ] || awk -v a="$w" -v b="$best_all" 'BEGIN { exit !(a < b) }'; then best_all=$w cpu_all=$c; fi
  fresh "$tmp/one"
  read -r w c < <(timed taskset -c 0 "$cli" "${dec[@]}" -o "$tmp/one" "$tmp/src_enc.bin")
  if [ "$round" = 1 ] || awk -v a="$w" -v b="$best_one" 'BEGIN { exit !(a < b) }'; then best_one=$w cpu_one=$c; fi
done
cmp -s "$tmp/all/src_enc_dec.bin" "$tmp/one/src_enc_dec.bin" || { echo "the two decryptions differ" >&2; exit 1; }
echo "3DES decryption of $mib MiB, file to file, best of three interleaved runs ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '  %-34s %8s %8s\n' "" "wall s" "CPU s"
printf '  %-34s %8.2f %8.2f\n' "zelkora-cli decrypt (all cores)" "$best_all" "$cpu_all"
printf '  %-34s %8.2f %8.2f\n' "taskset -c 0 zelkora-cli decrypt" "$best_one" "$cpu_one"
printf '  all / one core speed-up: %.2fx wall (goal >= 1.7 on an idle machine), CPU cost %.2fx\n' \
  "$(awk -v a="$best_all" -v b="$best_one" 'BEGIN { print b / a }')" \
  "$(awk -v a="$cpu_all" -v b="$cpu_one" 'BEGIN { print a / b }')"
