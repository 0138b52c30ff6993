#!/usr/bin/env bash
# Smoke test of the real application in a real X server (Xvfb, no window
# manager): its window and size, the single-instance rule, one click on the
# count command, the message box, and screenshots of both kept for people.
#
# Usage: smoke_test.sh APP XPROBE ARTEFACT_DIR [SCALE]
#   SCALE: Qt's scale factor; positions and sizes are checked in logical
#   pixels times SCALE.
set -euo pipefail

app=$1
xprobe=$2
artefacts=$3
scale=${4:-1}

readonly caption='メモリマップドファイルを嗜んでみる'
readonly box_title='Quillbrook'
# Logical pixels: the client area, and cmdGetCount (twips 120,720 5055x615).
readonly client_w=352 client_h=305
readonly button_x=8 button_y=48 button_w=337 button_h=41

work=$(mktemp -d)
xvfb_pid=
app_pid=

cleanup() {
  local pid
  for pid in $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $app_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

source "$(dirname "${BASH_SOURCE[0]}")/x_steps.sh"

# Saves a window's picture once it is drawn: two equal captures in a row, not
# of one flat colour.
shoot() {
  local id=$1 file=$2 previous='' current tries=50
  while ((tries-- > 0)); do
    if x import -window "$id" "$work/shot.ppm" 2>/dev/null; then
      current=$(md5sum <"$work/shot.ppm")
      if [ "$current" = "$previous" ] && [ "$(convert "$work/shot.ppm" -format '%k' info:)" -gt 1 ]; then
        convert "$work/shot.ppm" "$file"
        echo "   saved $file"
        return 0
      fi
      previous=$current
    fi
    sleep 0.1
  done
  fail "window $id was never drawn"
}

# "WxH" of a window.
size_of() { x xdotool getwindowgeometry "$1" | sed -n 's/^ *Geometry: *\([0-9]*x[0-9]*\).*/\1/p'; }

for tool in Xvfb xdotool import convert timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing: scripts/setup.sh installs it"
done
[ -x "$app" ] || fail "no application at $app"
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png "$artefacts"/*.log

step "X server"
# The same logical screen at every scale: Qt sizes message boxes by it.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$((1280 * scale))x$((1024 * scale))x24" \
  3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display=$(poll 10 sed -n '1{/^[0-9][0-9]*$/p}' "$work/display") || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$display"
echo "   DISPLAY=$DISPLAY"

export QT_QPA_PLATFORM=xcb
# No locale, as on CI: the Japanese interface must not depend on one.
unset LANG LANGUAGE LC_ALL LC_CTYPE LC_MESSAGES
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI
[ "$scale" = 1 ] || export QT_SCALE_FACTOR=$scale
# A lock of its own: a copy of the application the user runs must neither end
# this one nor be taken for its second start.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The count below must find the sample text as the application writes it.
rm -f "$(dirname "$app")/Test.txt"

step "first start"
"$app" >"$artefacts/first-start.log" 2>&1 &
app_pid=$!
win=$(poll 15 visible_named "$caption") || fail "no window captioned $caption"
[ "$(wc -l <<<"$win")" -eq 1 ] || fail "more than one window captioned $caption: $win"
name=$(x xdotool getwindowname "$win")
[ "$name" = "$caption" ] || fail "caption is $name"
size=$(size_of "$win")
echo "   window $win, client size $size"
[ "$size" = "$((client_w * scale))x$((client_h * scale))" ] ||
  fail "client size $size, expected $((client_w * scale))x$((client_h * scale))"
shoot "$win" "$artefacts/window.png"

step "second start"
second_rc=0
"$xprobe" maps 10 "$app" >"$work/second-maps" 2>"$artefacts/second-start.log" || second_rc=$?
[ "$second_rc" -ne 124 ] || fail "the second start did not end"
[ "$second_rc" -eq 0 ] || fail "the second start ended with status $second_rc"
[ ! -s "$work/second-maps" ] || fail "the second start showed windows: $(cat "$work/second-maps")"
[ "$(visible_named "$caption")" = "$win" ] || fail "the first window is no longer the only one"
[ -z "$(visible_named "$box_title" || true)" ] || fail "a message box appeared"

step "click cmdGetCount"
click_x=$(((button_x + button_w / 2) * scale))
click_y=$(((button_y + button_h / 2) * scale))
x xdotool mousemove --window "$win" "$click_x" "$click_y" click 1 || fail "cannot click"
box=$(poll 10 visible_named "$box_title") || fail "no message box captioned $box_title"
[ "$(wc -l <<<"$box")" -eq 1 ] || fail "more than one box: $box"
echo "   box $box, size $(size_of "$box")"
[ -f "$(dirname "$app")/Test.txt" ] || fail "the count command wrote no Test.txt"
shoot "$box" "$artefacts/msgbox.png"

step "Return closes the box"
x xdotool windowfocus --sync "$box" || fail "cannot focus the box"
x xdotool key Return || fail "cannot press Return"
poll_empty 5 visible_named "$box_title" || fail "the box is still open"
[ "$(visible_named "$caption")" = "$win" ] || fail "the window went with the box"

step "close the window"
x "$xprobe" close "$win" || fail "cannot ask the window to close"
tries=100
while kill -0 "$app_pid" 2>/dev/null && ((tries-- > 0)); do sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the application did not end when its window closed"
app_rc=0
wait "$app_pid" || app_rc=$?
app_pid=
[ "$app_rc" -eq 0 ] || fail "the application ended with status $app_rc"

echo "PASS: screenshots in $artefacts"
