#!/usr/bin/env bash
# Builds the Debian package: a Release tree in build-deb/ (no tests) and
# CPack's DEB generator; the package lands in build-deb/packages/.
#
# Usage: bash scripts/package.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
qb_install_missing "${QB_BUILD_PACKAGES[@]}" "${QB_PACKAGE_PACKAGES[@]}"
cmake -S "$QB_ROOT" -B "$QB_ROOT/build-deb" -DCMAKE_BUILD_TYPE=Release -DQUILLBROOK_TESTS=OFF >/dev/null
cmake --build "$QB_ROOT/build-deb" -j 2
(cd "$QB_ROOT/build-deb" && cpack -G DEB)
ls -l "$QB_ROOT"/build-deb/packages/*.deb
