#!/usr/bin/env bash
# Packages a Windows cross build: the installer (makensis, Debian's nsis) and
# a plain zip of the same files (CPack's ZIP generator), in BUILD/packages/.
# BUILD defaults to build-win/, which scripts/test_windows.sh makes; without
# one, this script cross-builds it first (Release, no tests).
#
# Usage: bash scripts/package_windows.sh [BUILD]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
qb_install_missing cmake make g++-mingw-w64-x86-64-posix wine64 wine nsis

build=${1:-$QB_ROOT/build-win}
mkdir -p "$build"
build=$(cd "$build" && pwd)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$QB_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$QB_ROOT/cmake/mingw-w64-x86_64.cmake" -DQUILLBROOK_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target quillbrook-cli quillbrook_icon \
  $(grep -q '^QUILLBROOK_GUI:BOOL=ON' "$build/CMakeCache.txt" && echo quillbrook || true)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$build/stage
rm -rf "$stage" "$build/packages"
mkdir -p "$build/packages"
cmake --install "$build" --prefix "$stage" --strip >/dev/null

# The installer's icon, home page and copyright from where the build keeps
# them: the executables' icon, CPack's home page, the licence's own line.
icon=$build/src/app/resources/quillbrook.ico
url=$(sed -n 's/^set(CPACK_PACKAGE_HOMEPAGE_URL "\(.*\)")$/\1/p' "$QB_ROOT/cmake/packaging.cmake")
copyright=$(grep -m1 '^Copyright ' "$QB_ROOT/LICENSE")
[ -f "$icon" ] && [ -n "$url" ] && [ -n "$copyright" ] || { echo "no icon, home page or copyright line" >&2; exit 1; }
installer=$build/packages/quillbrook-$version-win64-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$installer" -DICON="$icon" \
  -DURL="$url" -DCOPYRIGHT="$copyright" "$QB_ROOT/cmake/quillbrook.nsi"
(cd "$build" && cpack -G ZIP >/dev/null)
ls -l "$build"/packages/*.exe "$build"/packages/*.zip
