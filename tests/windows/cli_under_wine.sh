#!/usr/bin/env bash
# zelkora-cli.exe under Wine against the Linux zelkora-cli:
#  - round trips, byte for byte, both ways, classic and sealed, for every cipher
#    (classic files keyed through each hash in turn);
#  - what Windows does differently: replacing a file (MoveFileEx), deleting the
#    source, a result name that already exists, a read-only source, non-ASCII
#    names, texts and passwords (UTF-16 on the Windows side), checksum lists.
# Usage: cli_under_wine.sh LINUX_CLI WINDOWS_CLI_EXE   (WINEPREFIX/WINEPATH set by the caller)
set -uo pipefail
export LC_ALL=C.UTF-8 # Wine turns the arguments into UTF-16 through the locale

linux="$(realpath "$1")"
exe="$(realpath "$2")"
wine="${WINE:-wine}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

passed=0
failed=0
ok() { passed=$((passed + 1)); }
bad() {
  failed=$((failed + 1))
  echo "FAILED: $*"
}
check() { # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then ok; else bad "$what"; fi
}
# Wine's own notices on standard error (a volume it cannot query) are not the program's.
win() { "$wine" "$exe" "$@" 2> >(grep -v '^wine: ' >&2); }
same() { cmp -s "$1" "$2"; }

printf 'пароль Zelkora ✓\n' >pw
mapfile -t ciphers < <("$linux" list | awk -F'\t' '$1 == "cipher" {print $2}')
mapfile -t hashes < <("$linux" list | awk -F'\t' '$1 == "hash" {print $2}')
[ ${#ciphers[@]} -eq 19 ] || bad "expected 19 ciphers, got ${#ciphers[@]}"
# ZK_ROUNDTRIP_CIPHERS="rc4 twofish" limits the round trips to those (a quick run by hand).
[ -n "${ZK_ROUNDTRIP_CIPHERS:-}" ] && read -r -a ciphers <<<"$ZK_ROUNDTRIP_CIPHERS"
[ ${#hashes[@]} -eq 10 ] || bad "expected 10 hashes, got ${#hashes[@]}"

# One source per cipher: sizes around block and chunk boundaries, one empty file.
mkdir src
i=0
for c in "${ciphers[@]}"; do
  size=$(((i * 4099 + 7) % 20000))
  [ "$i" -eq 3 ] && size=0
  [ "$i" -eq 5 ] && size=8192
  head -c "$size" /dev/urandom >"src/$c данные.bin"
  i=$((i + 1))
done

i=0
for c in "${ciphers[@]}"; do
  h="${hashes[$((i % ${#hashes[@]}))]}"
  i=$((i + 1))
  f="$c данные"
  for format in classic sealed; do
    # Ciphers that cannot protect a sealed file: both programs refuse to write one.
    if [ "$format" = sealed ]; then
      case "$c" in des | ice | thinice | rc4)
        mkdir -p "refused-$c"
        win encrypt --sealed -c "$c" --password-file pw -o "refused-$c" "src/$f.bin" >/dev/null 2>&1 && wrc=0 || wrc=$?
        "$linux" encrypt --sealed -c "$c" --password-file pw -o "refused-$c" "src/$f.bin" >/dev/null 2>&1 && lrc=0 || lrc=$?
        check "sealed $c refused by both (exit $wrc, $lrc)" test "$wrc" -ne 0 -a "$lrc" -ne 0 -a ! -e "refused-$c/${f}_enc.bin"
        continue
        ;;
      esac
    fi
    enc=(-c "$c" -H "$h")
    [ "$format" = sealed ] && enc=(--sealed -c "$c")
    dec=(-c "$c" -H "$h")
    [ "$format" = sealed ] && dec=()
    for way in w2l l2w; do
      d="$format-$way-$c"
      mkdir -p "$d/enc" "$d/dec"
      if [ "$way" = w2l ]; then
        win encrypt "${enc[@]}" --password-file pw -o "$d/enc" "src/$f.bin" >/dev/null 2>"$d/err" &&
          "$linux" decrypt "${dec[@]}" --password-file pw -o "$d/dec" "$d/enc/${f}_enc.bin" >/dev/null 2>>"$d/err"
      else
        "$linux" encrypt "${enc[@]}" --password-file pw -o "$d/enc" "src/$f.bin" >/dev/null 2>"$d/err" &&
          win decrypt "${dec[@]}" --password-file pw -o "$d/dec" "$d/enc/${f}_enc.bin" >/dev/null 2>>"$d/err"
      fi
      check "$format $c/$h $way: $(cat "$d/err")" same "src/$f.bin" "$d/dec/${f}_enc_dec.bin"
    done
  done
done

# The password from the environment, non-ASCII: the Linux side decrypts with the file.
mkdir envpw
printf 'secret' >envpw/a.txt
ZELKORA_PASSWORD='пароль Zelkora ✓' WINEDEBUG=-all win encrypt -c rijndael -H sha256 envpw/a.txt >/dev/null 2>&1
"$linux" decrypt -c rijndael -H sha256 --password-file pw envpw/a_enc.txt >/dev/null 2>&1
check "password from ZELKORA_PASSWORD (non-ASCII)" same envpw/a.txt envpw/a_enc_dec.txt

# --replace: the encrypted file takes the source's place, a .bak beside it, and back.
mkdir repl
head -c 5000 /dev/urandom >"repl/файл.dat"
cp "repl/файл.dat" orig.dat
win encrypt -c twofish -H sha512 --password-file pw --replace "repl/файл.dat" >/dev/null 2>repl.err
check "--replace keeps a .bak copy: $(cat repl.err)" same "repl/файл.bak" orig.dat
check "--replace wrote the encrypted file" test "$(stat -c %s "repl/файл.dat")" -eq $((5000 + 8 + 16))
win decrypt -c twofish -H sha512 --password-file pw --replace --no-backup "repl/файл.dat" >/dev/null 2>repl.err
check "--replace decrypts in place: $(cat repl.err)" same "repl/файл.dat" orig.dat

# --delete-source removes the source once its result is complete.
mkdir del
cp orig.dat del/x.dat
win encrypt -c serpent -H md5 --password-file pw --delete-source del/x.dat >/dev/null 2>del.err
check "--delete-source: $(cat del.err)" test ! -e del/x.dat -a -s del/x_enc.dat

# A result name that already exists: both programs do the same thing with it.
for side in linux win; do
  mkdir "exists-$side"
  cp orig.dat "exists-$side/y.dat"
  printf 'old' >"exists-$side/y_enc.dat"
  if [ "$side" = linux ]; then
    (cd "exists-$side" && "$linux" encrypt -c des -H sha1 --password-file ../pw y.dat >/dev/null 2>err)
  else
    (cd "exists-$side" && win encrypt -c des -H sha1 --password-file ../pw y.dat >/dev/null 2>err)
  fi
  echo $? >"exists-$side/status"
  ls "exists-$side" | sort >"exists-$side.list"
done
check "existing result name: same status" same exists-linux/status exists-win/status
check "existing result name: same files" same exists-linux.list exists-win.list
# The same words; the result's path is each system's own.
check "existing result name: same message ($(cat exists-win/err))" \
  test "$(sed 's/^[^:]*: //; s#[^ ]*[/\\]y_enc\.dat#y_enc.dat#g' exists-linux/err)" = \
  "$(sed 's/^[^:]*: //; s#[^ ]*[/\\]y_enc\.dat#y_enc.dat#g' exists-win/err | tr -d '\r')"

# A read-only source is write-protected: --replace refuses and leaves it alone.
mkdir ro
cp orig.dat ro/z.dat
chmod a-w ro/z.dat
win encrypt -c rc4 -H md4 --password-file pw --replace ro/z.dat >/dev/null 2>ro.err
status=$?
check "read-only source with --replace refused (status $status)" test "$status" -eq 1
check "read-only source untouched" same ro/z.dat orig.dat
chmod u+w ro/z.dat

# Texts: non-ASCII arguments hash alike on both sides, 8-bit and UTF-16.
# (The 8-bit default differs by design: Windows-1251 on Linux, the system's ANSI code page on Windows.)
for args in "-H sha256 --codepage windows-1251 Привет" "-H md5 --utf16 Привет,_мир" \
  "-H tiger -n 3 --codepage windows-1252 Grüße" "-H sha1 --utf16 ✓"; do
  read -r -a a <<<"$args"
  check "hash-string $args" test "$("$linux" hash-string "${a[@]}")" = "$(win hash-string "${a[@]}" | tr -d '\r')"
done

# Digests of non-ASCII names.
(cd src && "$linux" hash-file -H sha256 -- *.bin >../sums.linux)
(cd src && win hash-file -H sha256 -- *.bin | tr -d '\r' >../sums.win)
check "hash-file of non-ASCII names" same sums.linux sums.win
# A list written on Linux (UTF-8 names) checks on Windows.
check_linux_list() { cp sums.linux src/SHA256SUMS && (cd src && win check SHA256SUMS >/dev/null); }
check "check of a list with non-ASCII names" check_linux_list
# Folders: -r mirrors a tree (non-ASCII names, an empty folder) under a missing -o folder, spelt with
# bundled and shortened options; the lines match Linux's and the Windows results decrypt on Linux.
mkdir -p "tree/sub/ещё" tree/empty
printf 'one' >tree/a.txt
printf 'two' >"tree/sub/ещё/файл.dat"
win encrypt -rc twofish -H sha256 --password-f=pw --out mirror-win tree 2>/dev/null | tr -d '\r' | sed 's/mirror-win/OUT/' >tree.win
"$linux" encrypt -r -c twofish -H sha256 --password-file pw -o mirror-linux tree 2>/dev/null | sed 's/mirror-linux/OUT/' >tree.linux
check "encrypt -r lines" same tree.win tree.linux
check "encrypt -r made the folders a result needs, no others" \
  test -d "mirror-win/tree/sub/ещё" -a ! -e mirror-win/tree/empty
"$linux" decrypt -r -c twofish -H sha256 --password-file pw -o back mirror-win/tree >/dev/null 2>&1
check "the mirrored tree decrypts" cmp -s "back/tree/sub/ещё/файл_enc_dec.dat" "tree/sub/ещё/файл.dat"
check "hash-file -rHsha256 as --rec --ha" \
  test "$("$linux" hash-file -r -H sha256 tree)" = "$(win hash-file tree --rec -Hsha256 | tr -d '\r')"

echo "windows cli: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
