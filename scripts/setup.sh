#!/usr/bin/env bash
# Installs what building, running and testing Quillbrook needs on Debian 12,
# skipping what is already there. Sourced by run.sh and test.sh.
set -euo pipefail

QB_PACKAGES=(
  cmake make g++ pkg-config
  qt6-base-dev qt6-translations-l10n
  fonts-ipafont-gothic
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick libx11-dev
  desktop-file-utils
)

qb_install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # No recommends: the GTK platform theme would swap in native file dialogs.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
    --no-install-recommends "${missing[@]}"
}

qb_configure_and_build() {
  local build_dir=$1
  shift
  cmake -S "$QB_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$build_dir" -j "$(nproc)"
}

QB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
