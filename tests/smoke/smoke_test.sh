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

for tool in Xvfb xdotool xprop import convert rsvg-convert python3 timeout; do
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

step "the window's icon"
# _NET_WM_ICON holds, per size, its width, its height and its ARGB pixels.
# The 48-pixel one must be the application's icon as data/quillbrook.svg
# draws it, pixel for pixel within rounding.
x xprop -len 4000000 -id "$win" -notype 32c _NET_WM_ICON >"$work/icon.txt" || fail "cannot read _NET_WM_ICON"
rsvg-convert -w 48 -h 48 "$(dirname "${BASH_SOURCE[0]}")/../../data/quillbrook.svg" |
  convert png:- -depth 8 rgba:"$work/icon48.rgba"
python3 - "$work/icon.txt" "$work/icon48.rgba" <<'PY' || fail "the window's icon is not the application's"
import sys
text = open(sys.argv[1]).read()
if "=" not in text:
    sys.exit("no _NET_WM_ICON on the window: " + text.strip())
values = [int(v, 0) for v in text.split("=", 1)[1].replace("\n", " ").split(",")]
sizes, images, i = [], {}, 0
while i + 2 <= len(values):
    w, h = values[i], values[i + 1]
    images[(w, h)] = values[i + 2:i + 2 + w * h]
    sizes.append(w)
    i += 2 + w * h
print("   icon sizes:", " ".join(map(str, sizes)))
if (48, 48) not in images or len(images[(48, 48)]) != 48 * 48:
    sys.exit("no whole 48x48 image")
rgba = open(sys.argv[2], "rb").read()
worst = 0
for n, argb in enumerate(images[(48, 48)]):
    r, g, b, a = rgba[4 * n:4 * n + 4]
    # ARGB with colour unpremultiplied; transparent pixels have no colour.
    got = ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255, argb >> 24)
    worst = max(worst, abs(got[3] - a))
    if a >= 16:
        worst = max(worst, *(abs(x - y) for x, y in zip(got[:3], (r, g, b))))
print("   largest difference from the SVG's rendering:", worst)
sys.exit(0 if worst <= 8 else "differs by %d" % worst)
PY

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
