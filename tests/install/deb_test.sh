#!/usr/bin/env bash
# The Debian package, installed for real: built from BUILD_DIR with CPack,
# checked by lintian (no error), installed with dpkg, used by an unprivileged
# user (the command line, its manual, the validators on the installed entry
# and metainfo, and the installed window under Xvfb, whose count writes the
# sample file into that user's data folder and names it), then removed, with
# every path the package holds as it was before. Needs root for dpkg.
#
# Usage: deb_test.sh BUILD_DIR ARTEFACT_DIR
set -euo pipefail

build=$1
artefacts=$2
readonly id=org.quillbrook.Quillbrook
readonly user=nobody group=nogroup
readonly caption='メモリマップドファイルを嗜んでみる'
# cmdGetCount in logical pixels (twips 120,720 5055x615).
readonly button_x=8 button_y=48 button_w=337 button_h=41

work=$(mktemp -d)
chmod 755 "$work"
xvfb_pid=
installed_by_us=0

step_start=0
step() { step_start=${EPOCHREALTIME/./}; echo "-- $*"; }
step_done() {
  local tenths=$(((${EPOCHREALTIME/./} - step_start) / 100000))
  echo "   $1: $((tenths / 10)).$((tenths % 10)) s"
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# dpkg refuses at once while another dpkg or apt runs; wait for it, bounded.
dpkg_retry() {
  local tries=120 out
  while ! out=$(dpkg "$@" 2>&1); do
    if grep -q 'lock' <<<"$out" && ((tries-- > 0)); then
      sleep 5
      continue
    fi
    echo "$out" >&2
    return 1
  done
  echo "$out"
}

cleanup() {
  local pid
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ "$installed_by_us" = 1 ]; then dpkg_retry -r quillbrook >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

[ "$(id -u)" -eq 0 ] || fail "installing a package needs root"
for tool in cpack lintian dpkg setpriv Xvfb xdotool dbus-run-session desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || fail "$tool is missing: scripts/setup.sh installs it"
done
dpkg-query -W -f='${Status}' quillbrook 2>/dev/null | grep -qx 'install ok installed' &&
  fail "quillbrook is already installed here; remove it first (dpkg -r quillbrook)"
mkdir -p "$artefacts"

step "build the package"
rm -f "$build"/packages/quillbrook_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/packages/quillbrook_*_amd64.deb)
cp "$deb" "$artefacts/"
step_done "cpack -G DEB"

step "lintian"
lintian --pedantic -I --tag-display-limit 0 "$deb" >"$artefacts/lintian.txt" 2>&1 || true
sed 's/^/   /' "$artefacts/lintian.txt"
grep -q '^E: ' "$artefacts/lintian.txt" && fail "lintian reports errors"
# Built with the distribution's hardening: no hardening-no-* note.
grep -q 'hardening-no-' "$artefacts/lintian.txt" && fail "lintian finds binaries without the hardening flags"
step_done "lintian"

# Every path in the package, and whether it exists before the install.
dpkg-deb -c "$deb" | awk '{print substr($0, index($0, "./") + 1)}' | sed 's|/$||' | grep -v '^$' >"$work/paths"
while read -r path; do [ -e "$path" ] && echo "$path"; done <"$work/paths" >"$work/before"

step "dpkg -i"
dpkg_retry -i "$deb" >"$work/dpkg-i.log" || fail "dpkg -i failed"
installed_by_us=1
dpkg -L quillbrook | sort >"$artefacts/installed-files.txt"
step_done "dpkg -i"

# The unprivileged user: a home of its own, no inherited environment.
home=$work/home
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
chown -R "$user:$group" "$home"
as_user_command=(setpriv --reuid="$user" --regid="$group" --clear-groups
  env -i HOME="$home" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$home/runtime")
as_user() { "${as_user_command[@]}" "$@"; }

step "the command line as $user"
[ "$(as_user quillbrook-cli --version)" = "quillbrook-cli $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "quillbrook-cli --version says $(as_user quillbrook-cli --version)"
# あ is 82 A0 in code page 932; the file holds it twice, and "い" (82 A2) once.
printf '\x82\xa0abc\x82\xa2\r\n\x82\xa0' >"$home/cp932.txt"
chown "$user:$group" "$home/cp932.txt"
count_rc=0
out=$(as_user quillbrook-cli count "$home/cp932.txt" あ 2>/dev/null) || count_rc=$?
[ "$out" = 2 ] && [ "$count_rc" -eq 0 ] || fail "count of あ printed '$out' with status $count_rc, expected 2 and 0"
[ "$(as_user man -w quillbrook-cli)" = /usr/share/man/man1/quillbrook-cli.1.gz ] || fail "man -w quillbrook-cli: $(as_user man -w quillbrook-cli 2>&1)"
[ "$(as_user man -w quillbrook)" = /usr/share/man/man1/quillbrook.1.gz ] || fail "man -w quillbrook"
out=$(as_user desktop-file-validate "/usr/share/applications/$id.desktop" 2>&1) && [ -z "$out" ] ||
  fail "desktop-file-validate: $out"
out=$(as_user appstreamcli validate --no-net --no-color "/usr/share/metainfo/$id.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
step_done "the command line, manuals and validators"

step "the installed window as $user, under Xvfb"
# Xvfb runs as the user too, so that the window may connect; started without
# a function between, so that $! is the server itself.
"${as_user_command[@]}" Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  display=$(sed -n '1{/^[0-9][0-9]*$/p}' "$work/display" 2>/dev/null)
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
# The window runs on a session bus of its own with the accessibility bus, so
# that the message box's text can be read as a screen reader reads it.
cat >"$work/window.sh" <<'SCRIPT'
set -euo pipefail
caption=$1 x=$2 y=$3 reader=$4 out=$5 log=$6
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 quillbrook >"$log" 2>&1 &
app=$!
trap 'kill $app $bus 2>/dev/null || true' EXIT
win=
for _ in $(seq 150); do
  win=$(timeout 10 xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "no window captioned $caption" >&2; exit 1; }
timeout 10 xdotool mousemove --window "$win" "$x" "$y" click 1
timeout 30 python3 "$reader" Quillbrook 15 >"$out"
box=$(timeout 10 xdotool search --onlyvisible --name '^Quillbrook$')
timeout 10 xdotool windowfocus --sync "$box" key Return
SCRIPT
chmod 644 "$work/window.sh"
as_user DISPLAY=":$display" timeout 90 dbus-run-session -- bash "$work/window.sh" "$caption" \
  $((button_x + button_w / 2)) $((button_y + button_h / 2)) "$(cd "$(dirname "$0")" && pwd)/box_text.py" \
  "$home/box.txt" "$home/window.log" 2>"$work/window.err" || fail "the window step failed: $(cat "$work/window.err")"
cp "$home/box.txt" "$artefacts/msgbox.txt"
cp "$home/window.log" "$artefacts/window.log"
text=$(cat "$home/box.txt")
data=$home/.local/share/quillbrook
grep -qF "ファイル $data/Test.txt に" <<<"$text" || fail "the message does not name $data/Test.txt: $text"
grep -qF '"ab" を21個、発見しました。' <<<"$text" || fail "the message is not the count of 21: $text"
[ "$(stat -c '%U %a' "$data")" = "$user 700" ] || fail "the data folder is $(stat -c '%U %a' "$data")"
[ "$(as_user quillbrook-cli count "$data/Test.txt" ab 2>/dev/null)" = 21 ] || fail "the sample file in $data is not the test text"
[ ! -e /usr/bin/Test.txt ] || fail "the window wrote beside its installed executable"
step_done "the window"

step "the installed window as root"
# Root may write /usr/bin, but an installed program keeps its sample files in
# root's own data folder all the same: nothing is left that dpkg -r would miss.
roothome=$work/roothome
mkdir -p "$roothome/runtime"
chmod 700 "$roothome" "$roothome/runtime"
env -i HOME="$roothome" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$roothome/runtime" DISPLAY=":$display" \
  timeout 90 dbus-run-session -- bash "$work/window.sh" "$caption" \
  $((button_x + button_w / 2)) $((button_y + button_h / 2)) "$(cd "$(dirname "$0")" && pwd)/box_text.py" \
  "$roothome/box.txt" "$roothome/window.log" 2>"$work/root-window.err" ||
  fail "the root window step failed: $(cat "$work/root-window.err")"
grep -qF "ファイル $roothome/.local/share/quillbrook/Test.txt に" "$roothome/box.txt" ||
  fail "root's message does not name its data folder: $(cat "$roothome/box.txt")"
for name in Test.txt Test.out.txt Practice.txt; do
  [ ! -e "/usr/bin/$name" ] || fail "root's window wrote /usr/bin/$name"
done
step_done "the installed window as root"

step "dpkg -r"
dpkg_retry -r quillbrook >"$work/dpkg-r.log" || fail "dpkg -r failed"
installed_by_us=0
while read -r path; do [ -e "$path" ] && echo "$path"; done <"$work/paths" >"$work/after"
diff -u "$work/before" "$work/after" || fail "dpkg -r did not leave the package's paths as they were"
step_done "dpkg -r"

echo "PASS: $(dpkg-deb -c "$deb" | grep -c '^-') files installed and removed; lintian's findings in $artefacts/lintian.txt"
