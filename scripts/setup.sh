#!/usr/bin/env bash
# Installs what building, running and testing Quillbrook needs on Debian 12,
# skipping what is already there (apt-get, with sudo when not root).
#
# Run alone:  bash scripts/setup.sh [run|package|test|all]   (default: all)
# Sourced by: scripts/run.sh, scripts/test.sh, scripts/fuzz.sh and
#             bench/compare, which call qb_install_missing with the lists below.
set -euo pipefail

# Building and running the window application and the command line.
QB_BUILD_PACKAGES=(
  cmake make g++ pkg-config qt6-base-dev
  libxcb1-dev             # the window manager's frame, asked on Qt's X11 connection
  librsvg2-bin            # rsvg-convert: the icon's PNG sizes, made from its SVG
)
# Building the Debian package: CPack's DEB generator computes the dependencies
# with dpkg-shlibdeps (dpkg-dev), which needs file(1).
QB_PACKAGE_PACKAGES=(dpkg-dev file)
QB_RUN_PACKAGES=(
  qt6-translations-l10n   # the file dialog's Japanese buttons
  fonts-ipafont-gothic    # the Japanese Gothic face the window's fonts resolve to
)
# Only the tests need these: GoogleTest, and a real X server with the tools
# that drive and photograph the window, validate the desktop entry.
QB_TEST_PACKAGES=(
  libgtest-dev
  xvfb xauth xdotool imagemagick libx11-dev
  openbox x11-utils       # a real window manager for the start-up position, and xprop/xwininfo to read it
  desktop-file-utils appstream man-db   # validate the entry and metainfo, render the manuals
  lintian                               # check the Debian package
  dbus at-spi2-core python3-pyatspi     # read the installed window's message box as a screen reader does
  e2fsprogs                             # an ext2 image for the commit's file system without fallocate
  xfsprogs btrfs-progs                  # images of file systems that share extents, for the in-place clone
  locales                               # the Japanese locale: the command line's Japanese words and manual page
  icoutils                              # wrestool and icotool: the Windows executables' resources read back
)
# Only the benchmarks need this.
QB_BENCH_PACKAGES=(libbenchmark-dev)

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

# The Japanese locale (ja_JP.UTF-8), made when missing: the command line and
# man speak Japanese under it, and Wine takes code page 932 from it.
qb_ensure_japanese_locale() {
  locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
}

qb_configure_and_build() {
  local build_dir=$1
  shift
  cmake -S "$QB_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$build_dir" -j "$(nproc)"
}

QB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Run alone rather than sourced: install what was asked for.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-all}" in
    run) qb_install_missing "${QB_BUILD_PACKAGES[@]}" "${QB_RUN_PACKAGES[@]}" ;;
    package) qb_install_missing "${QB_BUILD_PACKAGES[@]}" "${QB_PACKAGE_PACKAGES[@]}" ;;
    test)
      qb_install_missing "${QB_BUILD_PACKAGES[@]}" "${QB_RUN_PACKAGES[@]}" "${QB_PACKAGE_PACKAGES[@]}" \
        "${QB_TEST_PACKAGES[@]}"
      ;;
    all)
      qb_install_missing "${QB_BUILD_PACKAGES[@]}" "${QB_RUN_PACKAGES[@]}" "${QB_PACKAGE_PACKAGES[@]}" \
        "${QB_TEST_PACKAGES[@]}" "${QB_BENCH_PACKAGES[@]}"
      ;;
    *)
      echo "usage: bash scripts/setup.sh [run|package|test|all]" >&2
      exit 2
      ;;
  esac
fi
