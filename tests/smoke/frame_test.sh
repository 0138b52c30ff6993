#!/usr/bin/env bash
# The start-up position under a real window manager (openbox on Xvfb): the
# window's outer corner, frame and caption included, lands where the rule puts
# it (centred across, a quarter of the free height from the top, on the outer
# size), within 1 px. Without a window manager smoke_test.sh checks the client.
#
# Usage: frame_test.sh APP ARTEFACT_DIR
set -euo pipefail

app=$1
artefacts=$2
readonly caption='メモリマップドファイルを嗜んでみる'
readonly screen_w=1280 screen_h=1024

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

source "$(dirname "${BASH_SOURCE[0]}")/x_steps.sh"

for tool in Xvfb openbox xdotool xprop xwininfo timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing: scripts/setup.sh installs it"
done
[ -x "$app" ] || fail "no application at $app"
mkdir -p "$artefacts"

step "X server and window manager"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${screen_w}x${screen_h}x24" 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
display=$(poll 10 sed -n '1{/^[0-9][0-9]*$/p}' "$work/display") || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$display"
HOME=$work openbox --sm-disable >"$artefacts/openbox.log" 2>&1 &
pids+=($!)
# openbox says it runs once it has set the window manager check on the root.
poll 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -v "not found"' >/dev/null || fail "openbox did not start"

step "start"
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI
"$app" >"$artefacts/frame-start.log" 2>&1 &
pids+=($!)
win=$(poll 15 visible_named "$caption") || fail "no window captioned $caption"
win=$(head -n1 <<<"$win")
# The window manager frames and places the window, and the window then
# moves itself: under load those steps land at any time after it shows. The
# geometry is read again until it is where the rule puts it, for at most 15
# seconds; a window placed anywhere else fails with what it last was.
measure() {
  local extents info client_x client_y client_w client_h
  extents=$(xprop -id "$win" _NET_FRAME_EXTENTS | sed -n 's/.* = //p')
  [ -n "$extents" ] || return 1
  read -r left right top bottom <<<"$(tr -d ',' <<<"$extents")"
  info=$(x xwininfo -id "$win")
  client_x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  client_y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  client_w=$(sed -n 's/^ *Width: *//p' <<<"$info")
  client_h=$(sed -n 's/^ *Height: *//p' <<<"$info")
  outer_w=$((client_w + left + right))
  outer_h=$((client_h + top + bottom))
  frame_x=$((client_x - left))
  frame_y=$((client_y - top))
  # The rule in whole pixels: the twips are rounded as the window rounds them.
  expected_x=$(awk -v s=$screen_w -v w=$outer_w 'BEGIN {printf "%d", (s - w) / 2 + 0.5}')
  expected_y=$(awk -v s=$screen_h -v h=$outer_h 'BEGIN {printf "%d", (s - h) / 4 + 0.5}')
  dx=$((frame_x - expected_x))
  dy=$((frame_y - expected_y))
  [ "$top" -gt 0 ] && [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]
}
placed=false
for _ in $(seq 150); do
  if measure; then
    placed=true
    break
  fi
  sleep 0.1
done
[ -n "${top:-}" ] || fail "no frame extents"
echo "   frame extents $left,$right,$top,$bottom; outer ${outer_w}x${outer_h} at $frame_x,$frame_y;" \
  "the rule puts it at $expected_x,$expected_y"
[ "$top" -gt 0 ] || fail "openbox drew no caption: nothing to check"
$placed || fail "the frame is at $frame_x,$frame_y, the rule puts it at $expected_x,$expected_y"
echo "frame_test: passed"
