#!/usr/bin/env bash
# Sealed files beside classic files and beside age and gpg, file to file with
# zelkora-cli, each comparison measured interleaved in one run so that both
# sides see the same machine, ZK_SEALED_ROUNDS times (default 3). Times are
# CPU seconds (user + system), the median and the minimum of the rounds; the
# machine is shared, and CPU time depends far less on what else runs than wall
# time does (the load average before and after is printed).
#  (c) one Argon2id run alone (a sealed encrypt of an empty file): the fixed cost
#      a sealed batch pays once, whatever its size; measured first, so that the
#      other parts can show sealed files without it ("less Argon2id"), as it is
#      a choice of cost and not a cost of the format.
#  (a) one 1 GiB file in the page cache (ZK_E2E_MIB changes the size) for each of
#      ZK_SEALED_CIPHERS (default: rijndael blowfish 3des; classic keyed through
#      SHA256); goal: sealed less Argon2id within 1.2x classic.
#  (b) 2,000 small files (1 to 16 KiB) in one batch, Rijndael; goal: within 1.5x
#      (one Argon2id per batch, included).
#  (d) the same 1 GiB file with `age -p` (scrypt, ChaCha20-Poly1305) and `gpg -c`
#      (AES-256, no compression) beside sealed Rijndael; the ratios are sealed /
#      other. Goal: sealed less Argon2id <= 1.0x age in both directions. age's
#      own key derivation (scrypt, timed on an empty file) is shown too, with
#      the ratio of the two without their key derivations. A tool that is not
#      installed is skipped.
# ZK_SEALED_PARTS (default "c a b d") runs only some parts; (c) always runs.
set -euo pipefail
: "${ZK_BIN:?set ZK_BIN to the folder of zelkora-cli}"
cli="$ZK_BIN/zelkora-cli"
mib="${ZK_E2E_MIB:-1024}"
rounds="${ZK_SEALED_ROUNDS:-3}"
ciphers="${ZK_SEALED_CIPHERS:-rijndael blowfish 3des}"
parts=" ${ZK_SEALED_PARTS:-c a b d} "
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zk-sealed.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
printf 'benchmark password' >"$tmp/pw"
pass="benchmark password"

# Prints "wall cpu" seconds of a command, its output discarded.
timed() {
  /usr/bin/time -f '%e %U %S' -o "$tmp/time" "$@" >/dev/null 2>"$tmp/stderr" || { cat "$tmp/stderr" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$tmp/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -n | head -1; }
# field log op column -> the median or minimum of that column of op's lines
stat() { awk -v o="$3" -v c="$4" '$1 == o { print $c }' "$2" | "$1"; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores), $rounds rounds"
mkdir "$tmp/in"

# (c) Argon2id alone.
: >"$tmp/in/empty.bin"
for ((r = 0; r < rounds; r++)); do
  rm -f "$tmp/in/empty_s.bin"
  echo "argon $(timed "$cli" encrypt -c rijndael --password-file "$tmp/pw" --suffix _s "$tmp/in/empty.bin")" >>"$tmp/argon.log"
done
argon="$(stat median "$tmp/argon.log" argon 3)"
printf '(c) one Argon2id (m = 128 MiB, t = 3, p = 4; a sealed encrypt of an empty file): %.2f s wall, CPU %.2f s (min %.2f)\n' \
  "$(stat median "$tmp/argon.log" argon 2)" "$argon" "$(stat minimum "$tmp/argon.log" argon 3)"
rm -f "$tmp/in/empty.bin" "$tmp/in/empty_s.bin"

if [[ $parts == *" a "* || $parts == *" d "* ]]; then
  head -c "$((mib << 20))" /dev/urandom >"$tmp/in/big.bin"
  cat "$tmp/in/big.bin" >/dev/null
fi

# Runs classic and sealed encryption and decryption of the given files with
# one cipher `rounds` times, interleaved; appends "op wall cpu" lines to $1.
interleave() {
  local log="$1" cipher="$2"
  shift 2
  local classic=(-c "$cipher" -H sha256 --password-file "$tmp/pw")
  local sealed=(-c "$cipher" --password-file "$tmp/pw")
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
  rm -f "$tmp"/in/*_c* "$tmp"/in/*_s*
}

report() { # log title goal less-argon
  local log="$1" title="$2" goal="$3" less="$4"
  echo "$title"
  printf '  %-8s %18s   %18s   %18s   %s\n' "CPU s" "classic med (min)" "sealed med (min)" \
    "$([ "$less" = 1 ] && echo "less Argon2id" || echo "")" "sealed / classic (medians)"
  local op
  for op in enc dec; do
    awk -v op="$([ $op = enc ] && echo encrypt || echo decrypt)" -v goal="$goal" -v less="$less" -v a="$argon" \
      -v cc="$(stat median "$log" "classic-$op" 3)" -v cm="$(stat minimum "$log" "classic-$op" 3)" \
      -v sc="$(stat median "$log" "sealed-$op" 3)" -v sm="$(stat minimum "$log" "sealed-$op" 3)" 'BEGIN {
        if (less == 1)
          printf "  %-8s %9.2f (%5.2f)   %9.2f (%5.2f)   %9.2f (%5.2f)   %5.2fx, less Argon2id %5.2fx  (goal <= %sx)\n",
            op, cc, cm, sc, sm, sc - a, sm - a, sc / cc, (sc - a) / cc, goal
        else
          printf "  %-8s %9.2f (%5.2f)   %9.2f (%5.2f)   %18s   %5.2fx  (goal <= %sx)\n",
            op, cc, cm, sc, sm, "", sc / cc, goal }'
  done
}

if [[ $parts == *" a "* ]]; then
  for cipher in $ciphers; do
    interleave "$tmp/big-$cipher.log" "$cipher" "$tmp/in/big.bin"
    report "$tmp/big-$cipher.log" "(a) one $mib MiB file, $cipher" 1.2 1
  done
fi

if [[ $parts == *" b "* ]]; then
  for ((i = 0; i < 2000; i++)); do
    head -c $((1024 + (i * 7919) % 15360)) /dev/urandom >"$tmp/in/f$i.bin"
  done
  interleave "$tmp/small.log" rijndael "$tmp"/in/f*.bin
  report "$tmp/small.log" "(b) 2,000 files of 1 to 16 KiB in one batch, rijndael" 1.5 0
  rm -f "$tmp"/in/f*.bin
fi

# (d) age and gpg on the same file. age reads its passphrase from a terminal only: script(1) gives it one.
if [[ $parts == *" d "* ]]; then
  log="$tmp/others.log"
  export GNUPGHOME="$tmp/gnupg"
  mkdir -p -m 700 "$GNUPGHOME"
  : >"$tmp/in/empty.bin"
  have_age=0
  command -v age >/dev/null && command -v script >/dev/null && have_age=1
  for ((r = 0; r < rounds; r++)); do
    rm -f "$tmp"/in/big_s* "$tmp"/in/*.age "$tmp"/in/big.gpg "$tmp"/in/big.out "$tmp"/in/empty.out
    echo "sealed-enc $(timed "$cli" encrypt -c rijndael --password-file "$tmp/pw" --suffix _s "$tmp/in/big.bin")" >>"$log"
    echo "sealed-dec $(timed "$cli" decrypt --password-file "$tmp/pw" --suffix _d "$tmp/in/big_s.bin")" >>"$log"
    cmp -s "$tmp/in/big.bin" "$tmp/in/big_s_d.bin" || { echo "sealed round trip differs" >&2; exit 1; }
    if [ $have_age = 1 ]; then
      echo "age-enc $(printf '%s\n%s\n' "$pass" "$pass" | timed script -qec "age -p -o $tmp/in/big.age $tmp/in/big.bin" /dev/null)" >>"$log"
      echo "age-dec $(printf '%s\n' "$pass" | timed script -qec "age -d -o $tmp/in/big.out $tmp/in/big.age" /dev/null)" >>"$log"
      cmp -s "$tmp/in/big.bin" "$tmp/in/big.out" || { echo "age round trip differs" >&2; exit 1; }
      echo "agekdf-enc $(printf '%s\n%s\n' "$pass" "$pass" | timed script -qec "age -p -o $tmp/in/empty.age $tmp/in/empty.bin" /dev/null)" >>"$log"
      echo "agekdf-dec $(printf '%s\n' "$pass" | timed script -qec "age -d -o $tmp/in/empty.out $tmp/in/empty.age" /dev/null)" >>"$log"
    fi
    if command -v gpg >/dev/null; then
      g=(gpg --batch --yes --quiet --pinentry-mode loopback --passphrase-file "$tmp/pw")
      echo "gpg-enc $(timed "${g[@]}" -c --cipher-algo AES256 -z 0 -o "$tmp/in/big.gpg" "$tmp/in/big.bin")" >>"$log"
      echo "gpg-dec $(timed "${g[@]}" -d -o "$tmp/in/big.out" "$tmp/in/big.gpg")" >>"$log"
    fi
  done
  echo "(d) one $mib MiB file: sealed Rijndael beside age -p and gpg -c (CPU s, median (min))"
  for op in enc dec; do
    awk -v op="$op" -v a="$argon" -v s="$(stat median "$log" "sealed-$op" 3)" -v m="$(stat minimum "$log" "sealed-$op" 3)" \
      'BEGIN { printf "  sealed  %s %6.2f (%5.2f), less Argon2id %6.2f (%5.2f)\n", op, s, m, s - a, m - a }'
  done
  for tool in age gpg; do
    grep -q "^$tool-" "$log" || { echo "  $tool: not installed, skipped"; continue; }
    for op in enc dec; do
      s="$(stat median "$log" "sealed-$op" 3)"
      o="$(stat median "$log" "$tool-$op" 3)"
      k=""
      grep -q "^${tool}kdf-$op " "$log" && k="$(stat median "$log" "${tool}kdf-$op" 3)"
      awk -v t="$tool" -v op="$op" -v s="$s" -v o="$o" -v om="$(stat minimum "$log" "$tool-$op" 3)" -v a="$argon" \
        -v k="${k:-}" 'BEGIN {
          printf "  %-4s   %s %6.2f (%5.2f)   sealed / %s %5.2fx, sealed less Argon2id / %s %5.2fx (goal <= 1.0x)",
            t, op, o, om, t, s / o, t, (s - a) / o
          if (k != "")
            printf "; %s key derivation %.2f, both without it %5.2fx", t, k, (s - a) / (o - k)
          printf "\n" }'
    done
  done
  rm -f "$tmp"/in/big* "$tmp"/in/empty*
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
