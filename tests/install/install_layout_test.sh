#!/usr/bin/env bash
# The install step, as a packager and as a user run it: a DESTDIR install
# into a scratch root lists exactly the expected files and writes nothing
# outside it (the builder's HOME included); a per-user install under
# ~/.local gives a menu entry there; the desktop entry, the metainfo and the
# manual pages pass their validators, and the command line's manual page says
# what its --help says.
#
# Usage: install_layout_test.sh BUILD_DIR
set -euo pipefail

build=$1
readonly id=org.quillbrook.Quillbrook
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: scripts/setup.sh installs it" >&2; exit 1; }
done

# Every file and folder an install under PREFIX makes, relative to the root.
expected_files() {
  local p=${1#/}
  printf '%s\n' \
    "$p/bin/quillbrook" \
    "$p/bin/quillbrook-cli" \
    "$p/share/applications/$id.desktop" \
    "$p/share/bash-completion/completions/quillbrook-cli" \
    "$p/share/doc/quillbrook/LICENSE" \
    "$p/share/doc/quillbrook/README.md" \
    "$p/share/doc/quillbrook/changelog.gz" \
    "$p/share/doc/quillbrook/copyright" \
    "$p/share/icons/hicolor/scalable/apps/$id.svg" \
    "$p/share/man/ja/man1/quillbrook-cli.1.gz" \
    "$p/share/man/man1/quillbrook-cli.1.gz" \
    "$p/share/man/man1/quillbrook.1.gz" \
    "$p/share/metainfo/$id.metainfo.xml"
  local size
  for size in 16 22 24 32 48 64 128 256; do
    printf '%s\n' "$p/share/icons/hicolor/${size}x${size}/apps/$id.png"
  done
}

# --- A packager's install: DESTDIR and /usr ---------------------------------
root=$work/root
home=$work/home
mkdir -p "$home"
env -u XDG_DATA_HOME HOME="$home" DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install with DESTDIR failed"; exit 1; }
(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/listed"
expected_files /usr | sort >"$work/expected"
diff -u "$work/expected" "$work/listed" || fail "the DESTDIR install does not list exactly the expected files"
[ -z "$(ls -A "$home")" ] || fail "the install wrote into HOME: $(cd "$home" && find . | head)"
[ -z "$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "the install wrote outside /usr"

usr=$root/usr
for program in quillbrook quillbrook-cli; do
  [ -x "$usr/bin/$program" ] || fail "$program is not executable"
done
entry=$usr/share/applications/$id.desktop
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
for line in "Name=Quillbrook" "Name[ja]=メモリマップドファイルを嗜んでみる" "Exec=quillbrook" "Icon=$id" \
  "Categories=Utility;TextTools;"; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks the line $line"
done
for key in GenericName 'GenericName\[ja\]' 'Comment\[ja\]' Keywords; do
  grep -q "^$key=." "$entry" || fail "the desktop entry has no $key"
done
out=$(appstreamcli validate --no-net --no-color "$usr/share/metainfo/$id.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
# Each PNG has the size its folder names.
for size in 16 22 24 32 48 64 128 256; do
  got=$(identify -format '%wx%h' "$usr/share/icons/hicolor/${size}x${size}/apps/$id.png" 2>&1)
  [ "$got" = "${size}x${size}" ] || fail "the ${size}px icon is $got"
done
cmp -s "$usr/share/doc/quillbrook/LICENSE" "$(dirname "$0")/../../LICENSE" || fail "the licence is not the repository's"

# The manual pages render without a warning from groff, the Japanese one
# under either locale; man finds it under a Japanese locale.
for page in man1/quillbrook man1/quillbrook-cli ja/man1/quillbrook-cli; do
  for locale in C.UTF-8 ja_JP.UTF-8; do
    warnings=$(MANWIDTH=80 LC_ALL=$locale man --warnings -l "$usr/share/man/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page under $locale: $warnings"
  done
done
found=$(MANPATH="$usr/share/man" LC_ALL=ja_JP.UTF-8 man -w quillbrook-cli)
[ "$found" = "$usr/share/man/ja/man1/quillbrook-cli.1.gz" ] || fail "under ja_JP.UTF-8, man finds $found"
# quillbrook-cli.1 says what --help says: each synopsis line and each exit status.
page=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$usr/share/man/man1/quillbrook-cli.1.gz" 2>/dev/null | col -b | tr -s ' ')
help=$("$usr/bin/quillbrook-cli" --help)
while read -r synopsis; do
  synopsis=$(sed -e 's/^usage: //' -e 's/ *(HEAD.*//' <<<"$synopsis" | tr -s ' ')
  grep -qF -- "$synopsis" <<<"$page" || fail "the manual page lacks the synopsis $synopsis"
done < <(grep 'quillbrook-cli ' <<<"$help")
statuses=$(tr '\n' ' ' <<<"$help" | sed -e 's/.*Exit status: //' -e 's/\. *$//' | sed 's/, \([0-9]\) /\n\1 /g')
[ "$(wc -l <<<"$statuses")" -eq 4 ] || fail "cannot read four exit statuses from --help: $statuses"
section=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$page" | tr '\n' ' ' | tr -s ' ')
while read -r code meaning; do
  grep -qF -- "$code $meaning" <<<"$section" || fail "EXIT STATUS lacks \"$code $meaning\" from --help"
done <<<"$statuses"
for code in -1 -2 -3 -4; do
  sed -n '/^RESULT CODES/,/^EXIT STATUS/p' <<<"$page" | grep -q -- "^ *$code\b" || fail "RESULT CODES lacks $code"
done

# The bash completion: commands first, then options after the command and
# the names -E takes, then file names where a command takes a file (every
# operand of count and of an in-place replace that names one), nothing where
# it takes a text.
completion=$usr/share/bash-completion/completions/quillbrook-cli
mkdir -p "$work/files"
touch "$work/files/notes.txt"
complete_line() {
  # Words of the line; the last one is being completed.
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quillbrook_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$@" | sort | tr '\n' ' ' | sed 's/ $//'
}
# Rows: the words of the line separated by ";" (the last one may be empty),
# then "|" and the sorted completions.
while IFS='|' read -r line expected; do
  IFS=';' read -ra words <<<"$line"
  [ "${line: -1}" = ";" ] && words+=("")
  got=$(complete_line "${words[@]}")
  [ "$got" = "$expected" ] || fail "completing '$line' gives '$got', expected '$expected'"
done <<ROWS
quillbrook-cli;|--help --version count practice replace
quillbrook-cli;co|count
quillbrook-cli;count;$work/files/no|$work/files/notes.txt
quillbrook-cli;replace;$work/files/notes.txt;$work/files/no|$work/files/notes.txt
quillbrook-cli;count;$work/files/notes.txt;no|
quillbrook-cli;practice;$work/files/no|$work/files/notes.txt
quillbrook-cli;practice;$work/files/notes.txt;no|
quillbrook-cli;replace;a;b;c;no|
quillbrook-cli;-q;co|count
quillbrook-cli;-|--help --quiet --version -q
quillbrook-cli;count;-E;utf-1|utf-16be utf-16le
quillbrook-cli;count;--encoding;|auto cp932 ms932 shift_jis sjis utf-16be utf-16le utf-8 windows-31j
quillbrook-cli;count;-E;s|shift_jis sjis
quillbrook-cli;count;-j;|
quillbrook-cli;replace;--in-|--in-place
quillbrook-cli;count;--inc|--include
quillbrook-cli;replace;--ex|--exclude --exclude-dir
quillbrook-cli;count;--f|--files-with-matches
quillbrook-cli;count;--include;|
quillbrook-cli;count;--exclude-dir;$work/files/no|
quillbrook-cli;count;--include;x;$work/files/no|$work/files/notes.txt
quillbrook-cli;replace;--in-place;--exclude;x;$work/files/notes.txt;$work/files/no|$work/files/notes.txt
quillbrook-cli;practice;-|-- --quiet -q
quillbrook-cli;count;-r;$work/files/no|$work/files/notes.txt
quillbrook-cli;count;$work/files/notes.txt;$work/files/no|$work/files/notes.txt
quillbrook-cli;replace;--in-place;$work/files/notes.txt;$work/files/no|$work/files/notes.txt
quillbrook-cli;replace;-E;cp932;$work/files/no|$work/files/notes.txt
quillbrook-cli;count;--;-r;$work/files/no|$work/files/notes.txt
ROWS

# --- A user's install: --prefix ~/.local, no root --------------------------
user_home=$work/user
mkdir -p "$user_home"
env -u XDG_DATA_HOME HOME="$user_home" cmake --install "$build" --prefix "$user_home/.local" >"$work/user.log" 2>&1 ||
  { cat "$work/user.log"; fail "cmake --install --prefix ~/.local failed"; }
(cd "$user_home" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/user-listed"
expected_files /.local | sort >"$work/user-expected"
diff -u "$work/user-expected" "$work/user-listed" || fail "the per-user install does not list exactly the expected files"
[ -f "$user_home/.local/share/applications/$id.desktop" ] || fail "no menu entry in ~/.local/share/applications"

[ "$failures" -eq 0 ] || exit 1
echo "PASS: $(wc -l <"$work/expected") files under DESTDIR/usr, $(wc -l <"$work/user-expected") under ~/.local"
