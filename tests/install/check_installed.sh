#!/usr/bin/env bash
# Checks a tree installed by `cmake --install --prefix PREFIX` with the tools a
# distribution uses, and runs the installed binaries from there:
#   check_installed.sh PREFIX
# Exit 77 (skipped) when a required checking tool is missing.
set -euo pipefail
prefix="$1"
share="$prefix/share"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null 2>&1 || { echo "SKIPPED: $1 is not installed (scripts/setup.sh installs it)"; exit 77; }; }
need man
need desktop-file-validate
need appstreamcli
gui=0
[ -x "$prefix/bin/zelkora" ] && gui=1

# --- Manual pages: man formats them without a warning and shows their NAME.
pages=(zelkora-cli)
[ $gui = 1 ] && pages+=(zelkora)
for page in "${pages[@]}"; do
  file="$share/man/man1/$page.1.gz"
  [ -f "$file" ] || { fail "$file is not installed"; continue; }
  out="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>"$scratch/man.err")" || fail "man -l $file"
  [ -s "$scratch/man.err" ] && fail "man warns about $page: $(cat "$scratch/man.err")"
  grep -q "^NAME" <<<"$out" && grep -q "$page - " <<<"$out" || fail "$page(1) has no NAME line"
done

# --- The installed command-line companion runs from the prefix.
cli="$prefix/bin/zelkora-cli"
want="$(printf abc | sha256sum | cut -d' ' -f1 | tr a-f A-F)"
got="$("$cli" hash-string -H sha256 abc)" || fail "installed zelkora-cli did not run"
[ "$got" = "$want" ] || fail "installed zelkora-cli: sha256(abc) = $got, sha256sum says $want"

# --- Bash completion: commands, options and slugs are the ones the installed binary knows.
completion="$share/bash-completion/completions/zelkora-cli"
if [ ! -f "$completion" ]; then
  fail "$completion is not installed"
else
  complete_words() { # the completion's candidates for the words given (the last one being completed)
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zelkora_cli; printf "%s\n" "${COMPREPLY[@]}"' \
      _ "$completion" zelkora-cli "$@" | sort
  }
  slugs() { "$cli" list | awk -F'\t' -v k="$1" '$1 == k { print $2 }' | sort; }
  [ "$(complete_words encrypt -c '')" = "$(slugs cipher)" ] || fail "completion: cipher slugs differ from zelkora-cli list"
  [ "$(complete_words hash-file -H '')" = "$(slugs hash)" ] || fail "completion: hash slugs differ from zelkora-cli list"
  [ "$(complete_words '' | grep -v '^--')" = "$(printf '%s\n' check decrypt encrypt hash-file hash-string info list selftest)" ] ||
    fail "completion: commands"
  # Every option offered is one the command knows (it never answers "unknown option").
  for command in list selftest hash-string hash-file check encrypt decrypt info; do
    for option in $(complete_words "$command" --); do
      err="$(cd "$scratch" && ZELKORA_PASSWORD= "$cli" "$command" "$option" </dev/null 2>&1 >/dev/null || true)"
      if grep -q "unknown option" <<<"$err"; then fail "completion offers $option for $command, which does not know it"; fi
    done
  done
  touch "$scratch/some file.txt"
  (cd "$scratch" && [ "$(complete_words hash-file so)" = "some file.txt" ]) || fail "completion: file names"
  # --opt=value, split at "=" as bash does by default, and whole when "=" is no word break.
  [ "$(complete_words encrypt --cipher = '')" = "$(slugs cipher)" ] || fail "completion: --cipher=VALUE"
  [ "$(complete_words check --hash=sha2)" = "$(printf '%s\n' --hash=sha256)" ] || fail "completion: --hash=sha2"
fi

# --- zsh and fish completion: installed where the shells look, loaded and asked by the shells themselves.
zsh_completion="$share/zsh/vendor-completions/_zelkora-cli"
fish_completion="$share/fish/vendor_completions.d/zelkora-cli.fish"
[ -f "$zsh_completion" ] || fail "$zsh_completion is not installed"
[ -f "$fish_completion" ] || fail "$fish_completion is not installed"
if command -v zsh >/dev/null 2>&1 && [ -f "$zsh_completion" ]; then
  zsh -n "$zsh_completion" || fail "zsh cannot parse $zsh_completion"
  head -1 "$zsh_completion" | grep -qx '#compdef zelkora-cli' || fail "$zsh_completion: no #compdef line"
fi
if command -v fish >/dev/null 2>&1 && [ -f "$fish_completion" ]; then
  fish_words() { fish --no-config -c "source '$fish_completion'; complete -C '$1'" | cut -f1 | sort; }
  [ "$(fish_words 'zelkora-cli ' | grep -v '^-')" = "$(printf '%s\n' check decrypt encrypt hash-file hash-string info list selftest)" ] ||
    fail "fish completion: commands"
  [ "$(fish_words 'zelkora-cli encrypt -c ')" = "$(slugs cipher)" ] || fail "fish completion: cipher slugs"
  [ "$(fish_words 'zelkora-cli check --hash=')" = "$("$cli" list | awk -F'\t' '$1 == "hash" { print "--hash=" $2 }' | sort)" ] ||
    fail "fish completion: --hash=VALUE"
  for command in hash-string hash-file check encrypt decrypt; do
    for option in $(fish_words "zelkora-cli $command --" | grep '^--'); do
      err="$(cd "$scratch" && ZELKORA_PASSWORD= "$cli" "$command" "$option" </dev/null 2>&1 >/dev/null || true)"
      if grep -q "unknown option" <<<"$err"; then fail "fish completion offers $option for $command, which does not know it"; fi
    done
  done
fi

# --- The MIME type of sealed files: shared-mime-info builds its database from the entry and
# names a sealed file by its magic (a classic file stays what its name says).
mimexml="$share/mime/packages/org.zelkora.Zelkora.xml"
if [ ! -f "$mimexml" ]; then
  fail "$mimexml is not installed"
elif command -v update-mime-database >/dev/null 2>&1; then
  mkdir -p "$scratch/mime/packages"
  cp "$mimexml" "$scratch/mime/packages/"
  update-mime-database "$scratch/mime" >"$scratch/mime.log" 2>&1 || { cat "$scratch/mime.log"; fail "update-mime-database"; }
  grep -q 'application/x-zelkora-sealed' "$scratch/mime/magic" 2>/dev/null || fail "no sealed magic in the MIME database"
fi

if [ $gui = 1 ]; then
  # --- Desktop entry and AppStream metadata, validated by the distributions' tools.
  desktop="$share/applications/org.zelkora.Zelkora.desktop"
  desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
  grep -qx 'Exec=zelkora %F' "$desktop" || fail "$desktop: Exec is not 'zelkora %F'"
  appstreamcli validate --no-net "$share/metainfo/org.zelkora.Zelkora.metainfo.xml" >"$scratch/as.log" 2>&1 ||
    { cat "$scratch/as.log"; fail "appstreamcli validate"; }

  # --- The icon in hicolor: the drawing and the PNG sizes, each as large as its folder says.
  [ -f "$share/icons/hicolor/scalable/apps/zelkora.svg" ] || fail "no scalable icon"
  for size in 16 22 24 32 48 64 128 256; do
    png="$share/icons/hicolor/${size}x${size}/apps/zelkora.png"
    [ -f "$png" ] || { fail "no $png"; continue; }
    dims="$(file -b "$png" | grep -o '[0-9]* x [0-9]*')"
    [ "$dims" = "$size x $size" ] || fail "$png is $dims"
  done

  # --- The file managers' actions: their Exec lines, run with the selection, start
  # zelkora with the selected paths (a stub zelkora records its arguments).
  mkdir -p "$scratch/stub" "$scratch/sel"
  cat >"$scratch/stub/zelkora" <<STUB
#!/bin/sh
printf '%s\n' "\$@" > "$scratch/args"
STUB
  chmod +x "$scratch/stub/zelkora"
  one="$scratch/sel/a b.txt"
  two="$scratch/sel/c.txt"
  touch "$one" "$two"
  # Exec with %F / %f replaced by the selection, each path one word (as the file managers pass them).
  run_exec() { # EXEC_LINE PATH...
    local line="$1" words=() w
    shift
    read -r -a parts <<<"$line"
    for w in "${parts[@]}"; do
      case "$w" in
        %F) words+=("$@") ;;
        %f) words+=("$1") ;;
        *) words+=("$w") ;;
      esac
    done
    rm -f "$scratch/args"
    PATH="$scratch/stub:$PATH" "${words[@]}"
  }
  expect_args() { # WHAT EXPECTED-LINES...
    local what="$1"
    shift
    [ "$(cat "$scratch/args" 2>/dev/null)" = "$(printf '%s\n' "$@")" ] || fail "$what started: $(cat "$scratch/args" 2>/dev/null | tr '\n' ' ')"
  }
  exec_of() { # FILE SECTION -> its Exec value
    awk -v s="[$2]" '/^\[/ { in_s = ($0 == s) } in_s && /^Exec=/ { sub(/^Exec=/, ""); print; exit }' "$1"
  }
  name_of() { awk -v s="[$2]" '/^\[/ { in_s = ($0 == s) } in_s && /^Name=/ { sub(/^Name=/, ""); print; exit }' "$1"; }

  run_exec "$(exec_of "$desktop" 'Desktop Entry')" "$one" "$two"
  expect_args "the desktop entry" "$one" "$two"

  menu="$share/kio/servicemenus/zelkora.desktop"
  [ -f "$menu" ] || fail "no Dolphin service menu"
  for action in encrypt decrypt hash; do
    name="$(name_of "$menu" "Desktop Action $action")"
    run_exec "$(exec_of "$menu" "Desktop Action $action")" "$one" "$two"
    case "$action" in
      hash) [ "$name" = "Hash with Zelkora" ] && expect_args "Dolphin: $name" --hash "$one" || fail "Dolphin: $name" ;;
      *) [ "$name" = "${action^} with Zelkora" ] && expect_args "Dolphin: $name" "$one" "$two" || fail "Dolphin: $name" ;;
    esac

    nemo="$share/nemo/actions/zelkora-$action.nemo_action"
    [ -f "$nemo" ] || { fail "no $nemo"; continue; }
    name="$(name_of "$nemo" 'Nemo Action')"
    [ "$name" = "${action^} with Zelkora" ] || fail "Nemo: $name"
    grep -q '^Selection=' "$nemo" && grep -q '^Extensions=' "$nemo" || fail "$nemo lacks Selection/Extensions"
    if [ "$action" = hash ]; then
      run_exec "$(exec_of "$nemo" 'Nemo Action')" "$one"
      expect_args "Nemo: $name" --hash "$one"
    else
      run_exec "$(exec_of "$nemo" 'Nemo Action')" "$one" "$two"
      expect_args "Nemo: $name" "$one" "$two"
    fi

    script="$share/zelkora/nautilus-scripts/${action^} with Zelkora"
    [ -x "$script" ] || { fail "no Nautilus script $script"; continue; }
    rm -f "$scratch/args"
    (cd "$scratch/sel" && PATH="$scratch/stub:$PATH" "$script" "a b.txt" c.txt)
    if [ "$action" = hash ]; then expect_args "Nautilus: $action" --hash "a b.txt" c.txt; else expect_args "Nautilus: $action" "a b.txt" c.txt; fi
  done

  # --- The installed window starts from the prefix with a folder (offscreen) and
  # keeps running until stopped; nothing is written into its bin folder.
  export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS="$scratch/system"
  rc=0
  QT_QPA_PLATFORM=offscreen timeout 5 "$prefix/bin/zelkora" "$scratch/sel" >"$scratch/gui.log" 2>&1 || rc=$?
  [ $rc = 124 ] || { cat "$scratch/gui.log"; fail "the installed window ended by itself (status $rc)"; }
  [ ! -e "$prefix/bin/zlk.ini" ] || fail "the installed window wrote into its bin folder"
fi

[ $failures = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "installed tree checked: $prefix"
