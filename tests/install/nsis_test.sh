#!/usr/bin/env bash
# The Windows installer under Wine, per user and per machine: a silent
# install puts exactly the staged files and the uninstaller in the expected
# folder, with the registry entries that list it; the installed
# quillbrook-cli.exe counts in a file; a silent uninstall leaves no install
# folder, shortcut or registry key. The zip holds the same files as the
# installer. Runs in the Wine prefix of its caller (WINEPREFIX, prepared).
#
# Usage: nsis_test.sh BUILD_DIR
set -euo pipefail

build=$1
stage=$build/stage
installer=$(ls "$build"/packages/quillbrook-*-win64-setup.exe)
zip=$(ls "$build"/packages/quillbrook-*-win64.zip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -n "${WINEPREFIX:-}" ] || fail "no WINEPREFIX: run from scripts/test_windows.sh"

# Runs a Windows program to its end.
run() { wine "$@" </dev/null; }
# An uninstaller ends at once and goes on from a copy of itself: waits until
# the path has gone, at most 60 s.
wait_gone() {
  local tries=600
  while [ -e "$1" ] && ((tries-- > 0)); do sleep 0.1; done
  [ ! -e "$1" ]
}
# A Windows path's Unix path inside the prefix.
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null </dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

(cd "$stage" && find . -type f | sed 's|^\./||' | sort) >"$work/staged"
expected_files() { { cat "$work/staged"; echo Uninstall.exe; } | sort; }
grep -qx quillbrook-cli.exe "$work/staged" || fail "nothing staged: no quillbrook-cli.exe in $stage"
# The Windows users' README, not the developers' Markdown, and every line
# ended with CR LF.
grep -q '^Quillbrook for Windows x64' "$stage/README.txt" || fail "README.txt is not the Windows users' README"
[ "$(grep -c $'\r$' "$stage/README.txt")" -eq "$(wc -l <"$stage/README.txt")" ] ||
  fail "README.txt has lines without CR LF"

# cp932: "あ" twice, "い" once.
printf '\x82\xa0abc\x82\xa2\r\n\x82\xa0' >"$work/cp932.txt"
sample=$(winepath -w "$work/cp932.txt" 2>/dev/null | tr -d '\r')

check_mode() {
  local mode=$1 hive=$2 folder=$3 start_menu=$4
  echo "-- /$mode"
  run "$installer" /S "/$mode" || fail "/$mode: the installer failed"
  local dir
  dir=$(unix_path "$folder")
  [ -d "$dir" ] || fail "/$mode: nothing installed in $folder"
  (cd "$dir" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
  expected_files | diff -u - "$work/installed" || fail "/$mode: $folder does not hold exactly the expected files"
  cmp -s "$dir/LICENSE.txt" "$stage/LICENSE.txt" || fail "/$mode: the licence differs"
  [ "$(reg_value "$hive\\Software\\Quillbrook" InstallMode)" = "$mode" ] || fail "/$mode: no InstallMode in $hive"
  [ "$(reg_value "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillbrook" DisplayName)" = Quillbrook ] ||
    fail "/$mode: not listed among the installed programs in $hive"
  local shortcut
  shortcut=$(unix_path "$start_menu\\Quillbrook.lnk")
  if grep -qx quillbrook.exe "$work/staged"; then
    [ -f "$shortcut" ] || fail "/$mode: no Start-menu entry for the window"
  else
    [ ! -e "$shortcut" ] || fail "/$mode: a Start-menu entry without a window"
  fi

  local out rc=0
  out=$(wine "$folder\\quillbrook-cli.exe" count "$sample" あ 2>/dev/null </dev/null | tr -d '\r') || rc=$?
  [ "$out" = 2 ] && [ "$rc" -eq 0 ] || fail "/$mode: the installed quillbrook-cli.exe printed '$out' with status $rc"
  echo "   installed in $folder, count 2"

  run "$folder\\Uninstall.exe" /S || fail "/$mode: the uninstaller failed"
  wait_gone "$dir" || fail "/$mode: the uninstaller left $folder: $(cd "$dir" && find . | head)"
  [ ! -e "$shortcut" ] || fail "/$mode: the uninstaller left the Start-menu entry"
  [ -z "$(reg_value "$hive\\Software\\Quillbrook" InstallMode)" ] || fail "/$mode: the settings key is left"
  [ -z "$(reg_value "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillbrook" DisplayName)" ] ||
    fail "/$mode: still listed among the installed programs"
  echo "   uninstalled: nothing left"
}

local_app_data=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null </dev/null | tr -d '\r')
program_files=$(wine cmd /c echo %ProgramW6432% 2>/dev/null </dev/null | tr -d '\r')
user_programs=$(wine cmd /c echo %APPDATA% 2>/dev/null </dev/null | tr -d '\r')'\Microsoft\Windows\Start Menu\Programs'
all_programs=$(wine cmd /c echo %ProgramData% 2>/dev/null </dev/null | tr -d '\r')'\Microsoft\Windows\Start Menu\Programs'
check_mode CurrentUser HKCU "$local_app_data\\Programs\\Quillbrook" "$user_programs"
check_mode AllUsers HKLM "$program_files\\Quillbrook" "$all_programs"

echo "-- the zip"
unzip -Z1 "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | sort >"$work/zipped"
diff -u "$work/staged" "$work/zipped" || fail "the zip does not hold exactly the staged files"
echo "PASS: installer and zip hold $(wc -l <"$work/staged") files"
