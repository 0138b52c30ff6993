#!/usr/bin/env bash
# Builds Quillbrook and starts the window application.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
qb_install_missing "${QB_BUILD_PACKAGES[@]}" "${QB_RUN_PACKAGES[@]}"
qb_configure_and_build "$QB_ROOT/build" -DQUILLBROOK_TESTS=OFF
exec "$QB_ROOT/build/bin/quillbrook" "$@"
