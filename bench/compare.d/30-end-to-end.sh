#!/usr/bin/env bash
# End to end: a 1 GiB file in the page cache, encrypted and decrypted file to file
# by zelkora-cli (Rijndael, SHA256) beside `openssl enc -aes-256-cbc` on the same
# file in the same run. Ratio = Zelkora's throughput / OpenSSL's (>= 1 is faster).
# zelkora-cli flushes every result to disk (fsync) before renaming it into place;
# the last column shows openssl followed by the same flush (sync FILE) for a fair
# comparison. Every run starts with the page cache written out, so no run pays
# for the write-back of the source or of an earlier result. ZK_E2E_MIB changes
# the size.
set -euo pipefail
: "${ZK_BIN:?set ZK_BIN to the folder of zelkora-cli}"
mib="${ZK_E2E_MIB:-1024}"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zk-e2e.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

head -c "$((mib << 20))" /dev/urandom >"$tmp/src.bin"
cat "$tmp/src.bin" >/dev/null # into the page cache
printf 'benchmark password' >"$tmp/pw"

# Runs a command under /usr/bin/time after a sync; prints "seconds maxrss_kib".
measure() {
  sync
  /usr/bin/time -f '%e %M' -o "$tmp/time" "$@" >/dev/null 2>"$tmp/stderr" || { cat "$tmp/stderr" >&2; exit 1; }
  cat "$tmp/time"
}
row() { # op zk_seconds zk_rss openssl_seconds openssl_with_sync_seconds
  awk -v op="$1" -v zs="$2" -v zr="$3" -v os="$4" -v oss="$5" -v mib="$mib" 'BEGIN {
    printf "%-8s %7.2f s %6.0f MB/s %6.1f MiB   %7.2f s %6.0f MB/s  %5.2fx   %7.2f s  %5.2fx\n",
      op, zs, mib * 1.048576 / zs, zr / 1024, os, mib * 1.048576 / os, os / zs, oss, oss / zs }'
}

cli="$ZK_BIN/zelkora-cli"
read -r zk_enc zk_enc_rss < <(measure "$cli" encrypt -c rijndael -H sha256 --password-file "$tmp/pw" "$tmp/src.bin")
read -r zk_dec zk_dec_rss < <(measure "$cli" decrypt -c rijndael -H sha256 --password-file "$tmp/pw" "$tmp/src_enc.bin")
cmp -s "$tmp/src.bin" "$tmp/src_enc_dec.bin" || { echo "zelkora-cli round trip differs" >&2; exit 1; }
rm -f "$tmp/src_enc.bin" "$tmp/src_enc_dec.bin"

ossl=(openssl enc -aes-256-cbc -pbkdf2 -iter 1 -pass "file:$tmp/pw")
read -r os_enc _ < <(measure "${ossl[@]}" -in "$tmp/src.bin" -out "$tmp/o.enc")
read -r os_dec _ < <(measure "${ossl[@]}" -d -in "$tmp/o.enc" -out "$tmp/o.dec")
rm -f "$tmp/o.dec"
read -r os_enc_sync _ < <(measure sh -c '"$@" && sync "$0"' "$tmp/o2.enc" "${ossl[@]}" -in "$tmp/src.bin" -out "$tmp/o2.enc")
read -r os_dec_sync _ < <(measure sh -c '"$@" && sync "$0"' "$tmp/o.dec" "${ossl[@]}" -d -in "$tmp/o.enc" -out "$tmp/o.dec")
rm -f "$tmp/o.enc" "$tmp/o2.enc" "$tmp/o.dec"

echo "$mib MiB, file to file   zelkora-cli rijndael/sha256    openssl enc -aes-256-cbc    ratio   openssl+sync  ratio"
row encrypt "$zk_enc" "$zk_enc_rss" "$os_enc" "$os_enc_sync"
row decrypt "$zk_dec" "$zk_dec_rss" "$os_dec" "$os_dec_sync"
