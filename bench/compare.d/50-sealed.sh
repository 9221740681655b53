#!/usr/bin/env bash
# Sealed beside classic, same cipher (ZK_SEALED_CIPHER, default Rijndael; classic keyed through SHA256),
# file to file with zelkora-cli, measured interleaved in one run so that both
# see the same machine: classic encrypt, sealed encrypt, classic decrypt,
# sealed decrypt, repeated ZK_SEALED_ROUNDS times (default 3); the table shows
# the median wall time and the CPU time (user + system) of each.
#  (a) one 1 GiB file in the page cache (ZK_E2E_MIB changes the size); goal: sealed within 1.2x classic;
#  (b) 2,000 small files (1 to 16 KiB) in one batch; goal: within 1.5x (one Argon2id per batch).
# (c) one Argon2id run alone (a sealed encrypt of an empty file): the fixed cost
#     a sealed batch pays once, whatever its size.
# (d) the same 1 GiB file with `age -p` (scrypt, ChaCha20-Poly1305) and `gpg -c` (AES-256, no compression) beside
#     sealed Rijndael; the ratios are sealed / other (goal: <= 1.0 beside age in both directions, the Argon2id
#     run (c) excluded, as it is a choice of cost). Skipped for a tool that is not installed.
# The load average before and after is printed: on a shared machine wall time
# depends on what else runs.
set -euo pipefail
: "${ZK_BIN:?set ZK_BIN to the folder of zelkora-cli}"
cli="$ZK_BIN/zelkora-cli"
mib="${ZK_E2E_MIB:-1024}"
rounds="${ZK_SEALED_ROUNDS:-3}"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zk-sealed.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
printf 'benchmark password' >"$tmp/pw"

# Prints "wall cpu" seconds of a command, its output discarded.
timed() {
  /usr/bin/time -f '%e %U %S' -o "$tmp/time" "$@" >/dev/null 2>"$tmp/stderr" || { cat "$tmp/stderr" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$tmp/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cipher="${ZK_SEALED_CIPHER:-rijndael}"
classic=(-c "$cipher" -H sha256 --password-file "$tmp/pw")
sealed=(-c "$cipher" --password-file "$tmp/pw")

# Runs the four operations `rounds` times on the given files; appends "op wall cpu" lines to $1.
interleave() {
  local log="$1"; shift
  local r
  for ((r = 0; r < rounds; r++)); do
    rm -f "$tmp"/in/*_c* "$tmp"/in/*_s*
    echo "classic-enc $(timed "$cli" encrypt "${classic[@]}" --suffix _c "$@")" >>"$log"
    echo "sealed-enc $(timed "$cli" encrypt "${sealed[@]}" --suffix _s "$@")" >>"$log"
    local cs=() ss=() f
    for f in "$@"; do
      cs+=("${f%.bin}_c.bin")
      ss+=("${f%.bin}_s.bin")
    done
    echo "classic-dec $(timed "$cli" decrypt "${classic[@]}" --suffix _d "${cs[@]}")" >>"$log"
    echo "sealed-dec $(timed "$cli" decrypt --password-file "$tmp/pw" --suffix _d "${ss[@]}")" >>"$log"
    for f in "$@"; do
      cmp -s "$f" "${f%.bin}_s_d.bin" || { echo "sealed round trip differs: $f" >&2; exit 1; }
    done
    rm -f "$tmp"/in/*_d.bin
  done
}

report() { # log title goal
  local log="$1" title="$2" goal="$3"
  echo "$title"
  printf '  %-9s %12s %10s   %12s %10s   %s\n' "" "classic s" "CPU s" "sealed s" "CPU s" "sealed / classic (wall, CPU)"
  local op
  for op in enc dec; do
    local cw cc sw sc
    cw=$(awk -v o="classic-$op" '$1 == o { print $2 }' "$log" | median)
    cc=$(awk -v o="classic-$op" '$1 == o { print $3 }' "$log" | median)
    sw=$(awk -v o="sealed-$op" '$1 == o { print $2 }' "$log" | median)
    sc=$(awk -v o="sealed-$op" '$1 == o { print $3 }' "$log" | median)
    awk -v op="$([ $op = enc ] && echo encrypt || echo decrypt)" -v cw="$cw" -v cc="$cc" -v sw="$sw" -v sc="$sc" \
      -v goal="$goal" 'BEGIN { printf "  %-9s %12.2f %10.2f   %12.2f %10.2f   %5.2fx %5.2fx  (goal <= %sx)\n",
        op, cw, cc, sw, sc, sw / cw, sc / cc, goal }'
  done
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores), $rounds interleaved rounds, medians"
mkdir "$tmp/in"
head -c "$((mib << 20))" /dev/urandom >"$tmp/in/big.bin"
cat "$tmp/in/big.bin" >/dev/null
interleave "$tmp/big.log" "$tmp/in/big.bin"
report "$tmp/big.log" "(a) one $mib MiB file, $cipher" 1.2

# (d) age and gpg on the same file. age reads its passphrase from a terminal only: script(1) gives it one.
others() {
  local log="$tmp/others.log" r
  local pass="benchmark password"
  export GNUPGHOME="$tmp/gnupg"
  mkdir -p -m 700 "$GNUPGHOME"
  for ((r = 0; r < rounds; r++)); do
    rm -f "$tmp"/in/big_s* "$tmp"/in/big.age "$tmp"/in/big.gpg "$tmp"/in/big.out
    echo "sealed-enc $(timed "$cli" encrypt -c rijndael --password-file "$tmp/pw" --suffix _s "$tmp/in/big.bin")" >>"$log"
    echo "sealed-dec $(timed "$cli" decrypt --password-file "$tmp/pw" --suffix _d "$tmp/in/big_s.bin")" >>"$log"
    if command -v age >/dev/null && command -v script >/dev/null; then
      echo "age-enc $(printf '%s\n%s\n' "$pass" "$pass" | timed script -qec "age -p -o $tmp/in/big.age $tmp/in/big.bin" /dev/null)" >>"$log"
      echo "age-dec $(printf '%s\n' "$pass" | timed script -qec "age -d -o $tmp/in/big.out $tmp/in/big.age" /dev/null)" >>"$log"
      cmp -s "$tmp/in/big.bin" "$tmp/in/big.out" || { echo "age round trip differs" >&2; exit 1; }
    fi
    if command -v gpg >/dev/null; then
      local g=(gpg --batch --yes --quiet --pinentry-mode loopback --passphrase-file "$tmp/pw")
      echo "gpg-enc $(timed "${g[@]}" -c --cipher-algo AES256 -z 0 -o "$tmp/in/big.gpg" "$tmp/in/big.bin")" >>"$log"
      echo "gpg-dec $(timed "${g[@]}" -d -o "$tmp/in/big.out" "$tmp/in/big.gpg")" >>"$log"
    fi
  done
  echo "(d) one $mib MiB file: sealed Rijndael beside age -p and gpg -c (CPU s, medians; sealed includes one Argon2id)"
  local tool op
  for tool in age gpg; do
    grep -q "^$tool-" "$log" || { echo "  $tool: not installed, skipped"; continue; }
    for op in enc dec; do
      local s o
      s=$(awk -v o="sealed-$op" '$1 == o { print $3 }' "$log" | median)
      o=$(awk -v o="$tool-$op" '$1 == o { print $3 }' "$log" | median)
      awk -v t="$tool" -v op="$op" -v s="$s" -v o="$o" \
        'BEGIN { printf "  %-4s %-4s sealed %7.2f  %-4s %7.2f  sealed / %s %5.2fx\n", t, op, s, t, o, t, s / o }'
    done
  done
}
others
rm -f "$tmp/in/big.bin" "$tmp"/in/big_s* "$tmp"/in/big.age "$tmp"/in/big.gpg "$tmp"/in/big.out

mkdir -p "$tmp/in"
for ((i = 0; i < 2000; i++)); do
  head -c $((1024 + (i * 7919) % 15360)) /dev/urandom >"$tmp/in/f$i.bin"
done
files=("$tmp"/in/f*.bin)
interleave "$tmp/small.log" "${files[@]}"
report "$tmp/small.log" "(b) 2,000 files of 1 to 16 KiB in one batch, $cipher" 1.5
rm -rf "$tmp/in"
mkdir "$tmp/in"
: >"$tmp/in/empty.bin"
for ((r = 0; r < rounds; r++)); do
  rm -f "$tmp/in/empty_s.bin"
  echo "argon $(timed "$cli" encrypt "${sealed[@]}" --suffix _s "$tmp/in/empty.bin")" >>"$tmp/argon.log"
done
awk '{ print $2 }' "$tmp/argon.log" | median >"$tmp/aw"
awk '{ print $3 }' "$tmp/argon.log" | median >"$tmp/ac"
printf '(c) one Argon2id (m = 128 MiB, t = 3, p = 4; a sealed encrypt of an empty file): %.2f s wall, %.2f s CPU\n' \
  "$(cat "$tmp/aw")" "$(cat "$tmp/ac")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
