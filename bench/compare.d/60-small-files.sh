#!/usr/bin/env bash
# Many small files: ZK_SMALL_COUNT (default 2000) files of 4 KiB encrypted by
# zelkora-cli into another folder, beside cp of the same files followed by sync,
# interleaved in one run. Every result zelkora-cli writes is durable before it
# is renamed into place; cp+sync makes the copies durable once, at the end.
set -euo pipefail
: "${ZK_BIN:?set ZK_BIN to the folder of zelkora-cli}"
count="${ZK_SMALL_COUNT:-2000}"
tmp="$(mktemp -d "${ZK_BENCH_DIR:-${TMPDIR:-/tmp}}/zk-small.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
cli="$ZK_BIN/zelkora-cli"
mkdir -p "$tmp/src"
for i in $(seq 1 "$count"); do head -c 4096 /dev/urandom >"$tmp/src/f$i.bin"; done
printf 'benchmark password' >"$tmp/pw"
sync

best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
zk="" cp=""
for round in 1 2; do
  rm -rf "$tmp/zk" "$tmp/cp" && mkdir -p "$tmp/zk" "$tmp/cp" && sync
  s=$(date +%s.%N)
  "$cli" encrypt -c rijndael -H sha256 --password-file "$tmp/pw" -o "$tmp/zk" "$tmp"/src/*.bin >/dev/null
  zk=$(best "$(awk -v s="$s" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')" "$zk")
  s=$(date +%s.%N)
  cp "$tmp"/src/*.bin "$tmp/cp/" && sync
  cp=$(best "$(awk -v s="$s" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')" "$cp")
done
echo "$count files of 4 KiB, best of two interleaved runs (load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '  %-44s %8.2f s\n' "zelkora-cli encrypt -o OUT (rijndael/sha256)" "$zk" "cp + sync" "$cp"
printf '  zelkora-cli / cp+sync: %.1fx (goal <= 3)\n' "$(awk -v a="$zk" -v b="$cp" 'BEGIN { print a / b }')"
