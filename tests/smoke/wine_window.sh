#!/usr/bin/env bash
# quillbrook.exe under Wine in a real X server: the window appears with its
# caption, a second start while it runs ends at once without a window,
# Return on the focused count button shows the count's box, Return closes
# it, and Alt+F4 ends the program. Screenshots of the window and of
# the box go to the artefacts folder.
#
# Usage: wine_window.sh <quillbrook.exe> <artefacts folder>
# Runs in the Wine prefix and on the X display of the caller (WINEPREFIX,
# DISPLAY), as scripts/test_windows.sh sets them up.
set -euo pipefail
exe=$1
artefacts=$2
caption='メモリマップドファイルを嗜んでみる'

source "$(dirname "${BASH_SOURCE[0]}")/x_steps.sh"

# Saves the part of the screen a window covers once it is drawn: two equal
# captures in a row, not of one flat colour.
shoot() {
  local id=$1 file=$2 previous='' current tries=50 geometry
  geometry=$(x xdotool getwindowgeometry --shell "$id")
  eval "$geometry"
  while ((tries-- > 0)); do
    if x import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$file.ppm" 2>/dev/null; then
      current=$(md5sum <"$file.ppm")
      if [ "$current" = "$previous" ] && [ "$(convert "$file.ppm" -format '%k' info:)" -gt 1 ]; then
        convert "$file.ppm" "$file"
        rm -f "$file.ppm"
        echo "   saved $file"
        return 0
      fi
      previous=$current
    fi
    sleep 0.2
  done
  fail "window $id was never drawn"
}

[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
[ -f "$exe" ] || fail "no program at $exe"
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png
# The count below must find the sample text as the program writes it.
rm -f "$(dirname "$exe")/Test.txt"

step "start"
wine "$exe" >"$artefacts/wine.log" 2>&1 &
app_pid=$!
trap 'kill "$app_pid" 2>/dev/null || true' EXIT
win=$(poll 60 visible_named "$caption") || fail "no window captioned $caption"
win=$(head -n1 <<<"$win")
shoot "$win" "$artefacts/window.png"

step "a second start ends at once, silently"
timeout 60 wine "$exe" >"$artefacts/second-start.log" 2>&1 || fail "the second start ended with status $?"
[ "$(visible_named "$caption" | wc -l)" -eq 1 ] || fail "a second window appeared"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance ended"

step "Return on the count button"
x xdotool windowfocus --sync "$win" || fail "cannot focus the window"
x xdotool key Return || fail "cannot press Return"
box=$(poll 20 visible_named Quillbrook) || fail "no message box"
box=$(head -n1 <<<"$box")
shoot "$box" "$artefacts/count-box.png"
x xdotool windowfocus --sync "$box" || fail "cannot focus the box"
x xdotool key Return || fail "cannot press Return in the box"
poll_empty 10 visible_named Quillbrook || fail "the box did not close"

step "Alt+F4 ends the program"
x xdotool windowfocus --sync "$win" || fail "cannot focus the window"
x xdotool key alt+F4 || fail "cannot press Alt+F4"
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program still runs after Alt+F4"
wait "$app_pid" || fail "the program ended with status $?"
trap - EXIT
echo "PASS"
