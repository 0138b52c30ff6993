#!/usr/bin/env bash
# The Windows installer under Wine, per user and per machine: a silent
# install puts exactly the staged files and the uninstaller in the expected
# folder, with the uninstall entry's fields and the settings that list it;
# the installed executables carry their version information (read back with
# wrestool), the installer and the uninstaller the application's icon; the
# installed quillbrook-cli.exe counts in a file; the user's PATH gets the
# install folder for a per-user install (by default, or as asked) and the
# uninstaller leaves the PATH value as it was, byte for byte; a silent
# uninstall leaves no install folder, shortcut or registry key. The zip holds
# the same files as the installer. Runs in the Wine prefix of its caller
# (WINEPREFIX, prepared).
#
# Usage: nsis_test.sh BUILD_DIR
set -euo pipefail

build=$1
stage=$build/stage
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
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
# Waits until a registry value reads as expected, at most 30 s, and says so
# when it took more than one query. A query that catches the registry
# between the installer's exit and its last write, or a "wine reg" that
# fails to start under load, reads as nothing once; a value that never comes
# fails, with the key as reg.exe shows it.
expect_reg_value() {
  local key=$1 name=$2 expected=$3 tries=0 now
  while :; do
    now=$(reg_value "$key" "$name") || true
    [ "$now" != "$expected" ] || break
    if ((++tries >= 300)); then
      echo "   $key, as reg.exe shows it:" >&2
      wine reg query "$key" </dev/null 2>&1 | tr -d '\r' | sed 's/^/   /' >&2 || true
      return 1
    fi
    sleep 0.1
  done
  [ "$tries" -eq 0 ] || echo "   $key $name read as expected after $tries more queries"
}
# Every value of a key, "name<TAB>type<TAB>data", sorted by name.
reg_values() {
  wine reg query "$1" 2>/dev/null </dev/null | tr -d '\r' |
    sed -n 's/^    \([^ ].*[^ ]\) \{4\}\(REG_[A-Z_]*\) \{4\}\(.*\)$/\1\t\2\t\3/p; s/^    \([^ ].*[^ ]\) \{4\}\(REG_[A-Z_]*\)$/\1\t\2\t/p' |
    LC_ALL=C sort
}
# The user's environment key exported as it is stored (types and bytes).
environment() {
  rm -f "$work/env.reg"
  wine reg export 'HKCU\Environment' "$(winepath -w "$work/env.reg" 2>/dev/null | tr -d '\r')" </dev/null >/dev/null 2>&1 || true
  cat "$work/env.reg"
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

# The version information of an executable, as version_info.py prints it.
version_info() { wrestool -x --raw -t 16 "$1" | python3 "$here/version_info.py"; }
# The images of an executable's first icon group (or of an .ico file), each
# by its checksum, sorted.
icon_images() {
  local from=$1 out
  out=$(mktemp -d "$work/icon-XXXXXX")
  if [ "${from##*.}" = ico ]; then cp "$from" "$out/group.ico"; else wrestool -x -t 14 -o "$out/group.ico" "$from"; fi
  icotool -x -o "$out" "$out/group.ico"
  rm "$out/group.ico"
  (cd "$out" && md5sum -- * | cut -d' ' -f1 | sort)
}
copyright=$(grep -m1 '^Copyright ' "$stage/LICENSE.txt")
expect_version_info() {
  local file=$1 name=$2 description=$3
  printf '%s\n' "[041104B0]" "CompanyName=Quillbrook" "FileDescription=$description" "FileVersion=$version" \
    "InternalName=$name" "LegalCopyright=$copyright" "OriginalFilename=$name.exe" "ProductName=Quillbrook" \
    "ProductVersion=$version" >"$work/expected-version"
  version_info "$file" | diff -u "$work/expected-version" - || fail "the version information of $file"
}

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
  expect_reg_value "$hive\\Software\\Quillbrook" InstallMode "$mode" || fail "/$mode: no InstallMode in $hive"
  # By default the folder goes on the user's PATH (none before) for a
  # per-user install only.
  local path_now expected_path=
  [ "$mode" != CurrentUser ] || expected_path=$folder
  path_now=$(reg_value 'HKCU\Environment' Path) || true  # none: an empty text
  [ "$path_now" = "$expected_path" ] || fail "/$mode: the user's PATH is '$path_now', not '$expected_path'"

  # The uninstall entry, every field of it; its size in KiB of what was
  # installed, rounded down.
  local bytes=0 size
  while read -r size; do bytes=$((bytes + size)); done < <(find "$dir" -type f -printf '%s\n')
  {
    printf 'DisplayIcon\tREG_SZ\t%s\n' "$folder\\quillbrook.exe"
    printf 'DisplayName\tREG_SZ\tQuillbrook\n'
    printf 'DisplayVersion\tREG_SZ\t%s\n' "$version"
    printf 'EstimatedSize\tREG_DWORD\t0x%x\n' $((bytes / 1024))
    printf 'InstallLocation\tREG_SZ\t%s\n' "$folder"
    printf 'NoModify\tREG_DWORD\t0x1\n'
    printf 'NoRepair\tREG_DWORD\t0x1\n'
    printf 'Publisher\tREG_SZ\tThe Quillbrook developers\n'
    printf 'QuietUninstallString\tREG_SZ\t"%s" /%s /S\n' "$folder\\Uninstall.exe" "$mode"
    printf 'URLInfoAbout\tREG_SZ\thttps://quillbrook.org/\n'
    printf 'UninstallString\tREG_SZ\t"%s" /%s\n' "$folder\\Uninstall.exe" "$mode"
  } | LC_ALL=C sort >"$work/expected-entry"
  grep -qx quillbrook.exe "$work/staged" || sed -i '/^DisplayIcon\t/d' "$work/expected-entry"
  reg_values "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillbrook" |
    diff -u "$work/expected-entry" - || fail "/$mode: the uninstall entry in $hive"

  # The installed executables' version information; the uninstaller's icon.
  expect_version_info "$dir/quillbrook-cli.exe" quillbrook-cli "Quillbrook command line"
  if grep -qx quillbrook.exe "$work/staged"; then
    expect_version_info "$dir/quillbrook.exe" quillbrook Quillbrook
  fi
  [ "$(icon_images "$dir/Uninstall.exe")" = "$(icon_images "$build/src/app/resources/quillbrook.ico")" ] ||
    fail "/$mode: the uninstaller does not show the application's icon"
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
  [ -z "$(reg_value 'HKCU\Environment' Path)" ] || fail "/$mode: the uninstaller left a PATH"
  [ -z "$(reg_value "$hive\\Software\\Quillbrook" InstallMode)" ] || fail "/$mode: the settings key is left"
  [ -z "$(reg_value "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillbrook" DisplayName)" ] ||
    fail "/$mode: still listed among the installed programs"
  echo "   uninstalled: nothing left"
}

local_app_data=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null </dev/null | tr -d '\r')
program_files=$(wine cmd /c echo %ProgramW6432% 2>/dev/null </dev/null | tr -d '\r')
user_programs=$(wine cmd /c echo %APPDATA% 2>/dev/null </dev/null | tr -d '\r')'\Microsoft\Windows\Start Menu\Programs'
all_programs=$(wine cmd /c echo %ProgramData% 2>/dev/null </dev/null | tr -d '\r')'\Microsoft\Windows\Start Menu\Programs'

echo "-- the installer's own resources"
version_info "$installer" >"$work/installer-version"
printf '%s\n' "[000004b0]" "FileDescription=Quillbrook installer" "FileVersion=$version" "LegalCopyright=$copyright" \
  "ProductName=Quillbrook" "ProductVersion=$version" | diff -u - "$work/installer-version" ||
  fail "the installer's version information"
[ "$(icon_images "$installer")" = "$(icon_images "$build/src/app/resources/quillbrook.ico")" ] ||
  fail "the installer does not show the application's icon"
echo "   version information and icon"

set_user_path() {  # TYPE [TEXT]: no TYPE, no value
  wine reg delete 'HKCU\Environment' /v Path /f </dev/null >/dev/null 2>&1 || true
  [ -z "$1" ] || wine reg add 'HKCU\Environment' /v Path /t "$1" /d "$2" /f </dev/null >/dev/null 2>&1 ||
    fail "could not set the user's PATH"
}
set_user_path ""  # none, as in a new prefix
check_mode CurrentUser HKCU "$local_app_data\\Programs\\Quillbrook" "$user_programs"
check_mode AllUsers HKLM "$program_files\\Quillbrook" "$all_programs"

# The user's PATH through a per-user install and its uninstall: each row is
# the value before (type, "-" none; text), the installer's options, the
# value the install leaves (type, text; "=" the value before), and whether a
# console started then finds quillbrook-cli ("-": not asked: Wine's cmd stops
# looking at an empty entry, which Windows skips). In texts "@" is the
# install folder, "^" the same in lower case. The first row is a PATH as a
# user may have it: a variable in an entry, an empty entry, a space and a
# separator at the end. The uninstall leaves the environment key as it was
# before the install, byte for byte.
echo "-- the user's PATH"
folder="$local_app_data\\Programs\\Quillbrook"
while IFS='|' read -r before_type before options after_type after console; do
  [ -n "$before_type$before$options" ] || continue
  [ "$before_type" != - ] || before_type=
  before=${before//@/$folder}
  before=${before//^/${folder,,}}
  [ "$after" != = ] || after=$before
  after=${after//@/$folder}
  set_user_path "$before_type" "$before"
  environment >"$work/env-before"
  grep -q 'HKEY_CURRENT_USER\\Environment' <(iconv -f UTF-16 -t UTF-8 "$work/env-before") ||
    fail "the user's environment could not be exported"
  # shellcheck disable=SC2086  # the options are words
  run "$installer" /S /CurrentUser $options || fail "PATH ($before_type '$before' $options): the installer failed"
  got_type=$(wine reg query 'HKCU\Environment' /v Path 2>/dev/null </dev/null | tr -d '\r' |
    sed -n 's/^    Path    \(REG_[A-Z_]*\).*/\1/p') || true
  got=$(reg_value 'HKCU\Environment' Path) || true
  [ "$got_type|$got" = "$after_type|$after" ] ||
    fail "PATH ($before_type '$before' $options): the install left $got_type '$got', not $after_type '$after'"
  out=$(wine cmd /c quillbrook-cli --version 2>/dev/null </dev/null | tr -d '\r') || true
  case $console in
    found) [ "$out" = "quillbrook-cli $version" ] || fail "PATH ($before_type '$before' $options): quillbrook-cli not found" ;;
    none) [ -z "$out" ] || fail "PATH ($before_type '$before' $options): quillbrook-cli found without the folder on PATH" ;;
  esac
  run "$folder\\Uninstall.exe" /S || fail "PATH ($before_type '$before' $options): the uninstaller failed"
  wait_gone "$(unix_path "$folder")" || fail "PATH: the uninstaller left $folder"
  environment | cmp -s "$work/env-before" - ||
    fail "PATH ($before_type '$before' $options): the uninstall did not leave the environment as it was"
  echo "   ${before_type:-no value} '$before' $options: $after_type '$after', then as it was"
done <<'ROWS'
REG_EXPAND_SZ|C:\first;%SystemRoot%\tools;;C:\last dir;||REG_EXPAND_SZ|C:\first;%SystemRoot%\tools;;C:\last dir;;@|-
REG_SZ|C:\only||REG_SZ|C:\only;@|found
-|||REG_EXPAND_SZ|@|found
REG_SZ|||REG_SZ|;@|-
REG_EXPAND_SZ|C:\first;%SystemRoot%\tools|/AddToPath=no|REG_EXPAND_SZ|=|none
REG_SZ|C:\a;^;C:\b||REG_SZ|=|found
ROWS

echo "-- the zip"
unzip -Z1 "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | sort >"$work/zipped"
diff -u "$work/staged" "$work/zipped" || fail "the zip does not hold exactly the staged files"
echo "PASS: installer and zip hold $(wc -l <"$work/staged") files"
