#!/usr/bin/env bash
# The two hash jobs of the program, end to end:
#  (a) the file hash table: zelkora-cli hash-file (all ten hashes) on a 1 GiB
#      file in the page cache, beside rhash computing its eight common hashes
#      (MD4, MD5, RIPEMD-160, SHA-1, SHA-256, SHA-384, SHA-512, Tiger) on the
#      same file in one run;
#  (b) string hashing: N = 100000000 MD5 repetitions of the string job beside N
#      bare MD5 computations of a 32-byte message (ZK_STRING_REPS overrides N).
# Wall time depends on what else the machine runs: CPU time is shown too.
set -euo pipefail
cli="$ZK_BIN/zelkora-cli"
dir="${ZK_BENCH_DIR:-${TMPDIR:-/tmp}}"
file="$dir/zelkora-bench-1g.$$.bin"
trap 'rm -f "$file"' EXIT

# Prints "<wall seconds> <cpu seconds>" of a command, its output discarded.
timed() {
  local TIMEFORMAT='%R %U %S'
  local t
  t=$( { time "$@" > /dev/null; } 2>&1 )
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<< "$t"
}

head -c 1073741824 /dev/urandom > "$file"
cat "$file" > /dev/null
mb=$(awk 'BEGIN { print 1073741824 / 1048576 }')

ours_out=$("$cli" hash-file "$file")
rhash_args=(--md4 --md5 --ripemd160 --sha1 --sha256 --sha384 --sha512 --tiger)
rhash_out=$(rhash "${rhash_args[@]}" "$file" | tr 'A-F' 'a-f')
agree=yes
for slug in md4 md5 ripemd160 sha1 sha256 sha384 sha512 tiger; do
  hex=$(awk -v s="$slug" '$1 == s { print tolower($2) }' <<< "$ours_out")
  [[ -n "$hex" && "$rhash_out" == *"$hex"* ]] || agree="NO ($slug)"
done

read -r ours_wall ours_cpu < <(timed "$cli" hash-file "$file")
read -r rhash_wall rhash_cpu < <(timed rhash "${rhash_args[@]}" "$file")
echo "File hash table, 1 GiB in the page cache ($(nproc) cores; digests of the eight common hashes agree: $agree)"
printf '  %-40s %8s %8s %8s\n' "" "wall s" "MB/s" "CPU s"
printf '  %-40s %8.2f %8.1f %8.2f\n' "zelkora-cli hash-file (10 hashes)" "$ours_wall" \
  "$(awk -v m="$mb" -v t="$ours_wall" 'BEGIN { print m / t }')" "$ours_cpu"
printf '  %-40s %8.2f %8.1f %8.2f\n' "rhash (8 hashes)" "$rhash_wall" \
  "$(awk -v m="$mb" -v t="$rhash_wall" 'BEGIN { print m / t }')" "$rhash_cpu"
printf '  ours / rhash throughput: %.2f (goal >= 1.3)\n' \
  "$(awk -v a="$ours_wall" -v b="$rhash_wall" 'BEGIN { print b / a }')"
# On a busy machine the scheduler shares CPU per process group, not per
# thread, so wall time hides the second core; CPU time does not.
printf '  CPU-time bound with %d cores to ourselves: ours CPU / %d vs rhash CPU: %.2f\n' "$(nproc)" "$(nproc)" \
  "$(awk -v a="$ours_cpu" -v b="$rhash_cpu" -v n="$(nproc)" 'BEGIN { print b / (a / n) }')"
rm -f "$file"

reps="${ZK_STRING_REPS:-100000000}"
csv=$(ZK_STRING_REPS="$reps" "$ZK_BIN/zk_bench" --benchmark_filter='StringReps' --benchmark_format=csv 2>/dev/null)
bare=$(awk -F, '/BM_StringReps_BareMd5/ { print $3, $4 }' <<< "$csv")
job=$(awk -F, '/BM_StringReps_JobMd5/ { print $3, $4 }' <<< "$csv")
echo
echo "String hashing, $reps MD5 repetitions"
printf '  %-40s %8s %8s\n' "" "wall s" "CPU s"
awk -v b="$bare" -v j="$job" 'BEGIN {
  split(b, B, " "); split(j, J, " ")
  printf "  %-40s %8.2f %8.2f\n", "bare MD5 of a 32-byte message", B[1] / 1000, B[2] / 1000
  printf "  %-40s %8.2f %8.2f\n", "string job (digest text each time)", J[1] / 1000, J[2] / 1000
  printf "  job / bare: %.2f wall, %.2f CPU (goal <= 1.3)\n", J[1] / B[1], J[2] / B[2]
}'
