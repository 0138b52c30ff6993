#!/usr/bin/env bash
# Builds Quillbrook with its tests and runs every one of them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
# Whichever step fails, say which one: set -e alone stops without a word.
trap 'qb_status=$?; echo "FAIL: scripts/test.sh line $LINENO exited with status $qb_status: $BASH_COMMAND" >&2' ERR
qb_install_missing "${QB_BUILD_PACKAGES[@]}" "${QB_RUN_PACKAGES[@]}" "${QB_PACKAGE_PACKAGES[@]}" "${QB_TEST_PACKAGES[@]}"
qb_ensure_japanese_locale

# The tests leave no launcher behind in the user's applications folders.
qb_applications=("${XDG_DATA_HOME:-$HOME/.local/share}/applications")
# A new machine has no such folder yet: that is no launcher, not a failure.
qb_launchers() {
  local folder
  for folder in "${qb_applications[@]}"; do
    [ ! -d "$folder" ] || find "$folder" -type f
  done | sort
}
qb_launchers_before=$(qb_launchers)
qb_configure_and_build "$QB_ROOT/build" -DQUILLBROOK_TESTS=ON
(cd "$QB_ROOT/build" && ctest --output-on-failure --timeout 600 -j "$(nproc)")

# The scan-ahead hand-off under ThreadSanitizer, in a build of its own: any
# report fails the run.
qb_configure_and_build "$QB_ROOT/build-tsan" -DQUILLBROOK_TSAN=ON -DQUILLBROOK_GUI=OFF -DQUILLBROOK_TESTS=ON
TSAN_OPTIONS="halt_on_error=1 exitcode=66" timeout 900 "$QB_ROOT/build-tsan/tests/scan_ahead_test"

# The Debian package built from that tree, installed for real, used by an
# unprivileged user and removed again (dpkg needs root).
qb_sudo=()
[ "$(id -u)" -eq 0 ] || qb_sudo=(sudo)
"${qb_sudo[@]}" bash "$QB_ROOT/tests/install/deb_test.sh" "$QB_ROOT/build" "$QB_ROOT/build/artefacts/deb"

# The engine, the code page converter, the command line and the window for
# Windows x64, cross-built and run under Wine.
bash "$QB_ROOT/scripts/test_windows.sh"

qb_left=$(comm -13 <(printf '%s\n' "$qb_launchers_before") <(qb_launchers) | grep . || true)
if [ -n "$qb_left" ]; then
  echo "FAIL: the tests left launchers in the user's applications folder:" >&2
  printf '   %s\n' "$qb_left" >&2
  exit 1
fi
