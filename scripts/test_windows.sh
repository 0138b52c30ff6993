#!/usr/bin/env bash
# Cross-builds the engine, the code page converter, quillbrook-cli.exe,
# quillbrook.exe (the window on Win32) and their tests for Windows x64 with
# mingw-w64, and runs the tests under Wine in a fresh prefix that is deleted
# afterwards, the window's on an X server of its own (Xvfb); then packages the
# build and installs and uninstalls the installer in that prefix. Called by
# test.sh; runs alone too. Prints how long each step took.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# Never wine32 or the i386 architecture: 32-bit programs do not run on the
# build machines, and wine32 breaks the 64-bit Wine.
QB_WINDOWS_PACKAGES=(
  cmake make g++-mingw-w64-x86-64-posix wine64 wine
  nsis unzip                                 # the installer and the zip
  icoutils librsvg2-bin                      # quillbrook.exe's icon, from data/quillbrook.svg
  locales fonts-ipafont-gothic               # code page 932 and the Japanese faces under Wine
  xvfb xauth xdotool imagemagick             # the window's X server, its keys and its screenshots
)
QB_WINDOWS_BUILD=${QB_WINDOWS_BUILD:-$QB_ROOT/build-win}

qb_step_start=0
qb_step() { qb_step_start=${EPOCHREALTIME/./}; echo "== $1"; }
qb_step_done() {
  local tenths=$(((${EPOCHREALTIME/./} - qb_step_start) / 100000))
  echo "== $1: $((tenths / 10)).$((tenths % 10)) s"
}

qb_step "packages"
qb_install_missing "${QB_WINDOWS_PACKAGES[@]}"
# Under Wine, LANG=ja_JP.UTF-8 makes the ANSI code page 932.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  qb_sudo=()
  [ "$(id -u)" -eq 0 ] || qb_sudo=(sudo)
  "${qb_sudo[@]}" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
qb_step_done "packages"

# A fresh prefix for every run; Wine's helper processes started first, with
# every descriptor away from ctest, or ctest waits on them. The prefix is made
# while the cross build runs: it mostly waits.
qb_wine_root=$(mktemp -d "${TMPDIR:-/tmp}/quillbrook-wine-XXXXXX")
export WINEPREFIX=$qb_wine_root/prefix
export WINEDEBUG=-all
# No Mono, no Gecko; and no menu builder, which would leave launchers in the
# user's applications folder pointing into a prefix that is deleted afterwards.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
qb_xvfb_pid=
qb_wine_cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  [ -z "$qb_xvfb_pid" ] || kill "$qb_xvfb_pid" 2>/dev/null || true
  rm -rf "$qb_wine_root"
}
trap qb_wine_cleanup EXIT

# The window tests' X server; only they are given its display.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$qb_wine_root/display" \
  2>"$qb_wine_root/xvfb.log" &
qb_xvfb_pid=$!
for _ in $(seq 100); do
  grep -q '^[0-9][0-9]*$' "$qb_wine_root/display" 2>/dev/null && break
  sleep 0.1
done
qb_display=":$(head -n1 "$qb_wine_root/display")"
[ "$qb_display" != ":" ] || { echo "Xvfb did not start: $(cat "$qb_wine_root/xvfb.log")" >&2; exit 1; }
(
  qb_step_start=${EPOCHREALTIME/./}
  mkdir -p "$WINEPREFIX"  # wineserver starts in it
  wineserver -p </dev/null >/dev/null 2>&1
  # The prefix's desktop process starts here and stays: with the X display,
  # or no later process of the prefix can show a window.
  DISPLAY=$qb_display wine wineboot -i </dev/null >/dev/null 2>&1
  # Without a window manager Wine waits about 2 s for one at every window it
  # shows; unmanaged windows need none. "ＭＳ Ｐゴシック" is proportional: its
  # stand-in is the proportional IPA face, not the fixed-pitch one Wine picks.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' /d IPAPGothic /f \
    </dev/null >/dev/null 2>&1
  qb_step_done "wine prefix (beside the build)" >"$qb_wine_root/prefix-time"
) &
qb_prefix_job=$!

# Release: no debug information, which only slows the cross build down.
qb_step "cross build"
cmake -S "$QB_ROOT" -B "$QB_WINDOWS_BUILD" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$QB_ROOT/cmake/mingw-w64-x86_64.cmake" -DQUILLBROOK_TESTS=ON \
  -DQUILLBROOK_WINE_DISPLAY="$qb_display" >/dev/null
cmake --build "$QB_WINDOWS_BUILD" -j "$(nproc)"
qb_step_done "cross build"

qb_step "wine prefix (the rest of it)"
wait "$qb_prefix_job"
qb_step_done "wine prefix (the rest of it)"
cat "$qb_wine_root/prefix-time"

qb_step "tests under wine"
cd "$QB_WINDOWS_BUILD"
ctest --output-on-failure --timeout 300 -j "$(nproc)"
qb_step_done "tests under wine"

# The window suite and the real window again on screens of 144 and 192 dpi:
# the prefix's LogPixels, which every process started afterwards reads. Alone,
# after ctest, as no other test must start at another dpi; 96 again after.
qb_step "window at 144 and 192 dpi"
qb_set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f </dev/null >/dev/null 2>&1
}
for qb_dpi in 144 192; do
  qb_set_dpi "$qb_dpi"
  qb_dpi_status=0
  DISPLAY=$qb_display LANG=ja_JP.UTF-8 timeout 600 wine "$QB_WINDOWS_BUILD/bin/window_test.exe" --gtest_brief=1 \
    </dev/null >"$qb_wine_root/window-$qb_dpi.log" 2>&1 || qb_dpi_status=$?
  DISPLAY=$qb_display LANG=ja_JP.UTF-8 timeout 300 bash "$QB_ROOT/tests/smoke/wine_window.sh" \
    "$QB_WINDOWS_BUILD/bin/quillbrook.exe" "$QB_WINDOWS_BUILD/artefacts/wine-window-${qb_dpi}dpi" \
    </dev/null >>"$qb_wine_root/window-$qb_dpi.log" 2>&1 || qb_dpi_status=$?
  grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$qb_wine_root/window-$qb_dpi.log" | sed "s/^/$qb_dpi dpi: /" || true
  if [ "$qb_dpi_status" -ne 0 ]; then
    qb_set_dpi 96
    tail -n 60 "$qb_wine_root/window-$qb_dpi.log"
    echo "the window at $qb_dpi dpi: exit status $qb_dpi_status" >&2
    exit 1
  fi
done
qb_set_dpi 96
qb_step_done "window at 144 and 192 dpi"
echo "Screenshots of the window under Wine: $QB_WINDOWS_BUILD/artefacts/wine-window*/"

# The scan-ahead rows again and again while another process keeps the other
# core busy: a writer that misses the scan's wake-up hangs here, not at a
# user's. 20 runs of 20 must pass, each within the time-out.
qb_step "scan-ahead rows 20 times under load"
( while :; do :; done ) &
qb_busy=$!
qb_repeat_status=0
timeout 900 wine "$QB_WINDOWS_BUILD/bin/engine_test.exe" --gtest_filter='*WritesNothing*:*ScanAhead*' \
  --gtest_repeat=20 --gtest_brief=1 </dev/null >"$qb_wine_root/repeat.log" 2>&1 || qb_repeat_status=$?
kill "$qb_busy"
wait "$qb_busy" 2>/dev/null || true
grep -c '^\[  PASSED  \]' "$qb_wine_root/repeat.log" | sed 's/^/runs passed: /'
if [ "$qb_repeat_status" -ne 0 ]; then
  tail -n 40 "$qb_wine_root/repeat.log"
  echo "scan-ahead rows under load: exit status $qb_repeat_status" >&2
  exit 1
fi
qb_step_done "scan-ahead rows 20 times under load"

# The installer and the zip, installed and uninstalled in the same prefix.
qb_step "installer and zip"
bash "$QB_ROOT/scripts/package_windows.sh" "$QB_WINDOWS_BUILD"
qb_step_done "installer and zip"
qb_step "installer under wine"
bash "$QB_ROOT/tests/install/nsis_test.sh" "$QB_WINDOWS_BUILD"
qb_step_done "installer under wine"
