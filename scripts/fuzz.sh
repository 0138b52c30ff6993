#!/usr/bin/env bash
# A bounded fuzz run of the engine:
#   scripts/fuzz.sh [SECONDS]        (default 60)
# Builds fuzz/engine_fuzz with clang's libFuzzer, AddressSanitizer and UBSan in
# a build folder of its own (build-fuzz, or $QB_FUZZ_BUILD), then fuzzes a copy
# of fuzz/corpus for SECONDS. Each input runs count, replace and practice on
# real files and compares them byte for byte with a plain-loop model. Inputs
# that crash or differ land in <build>/fuzz-artifacts/; the checked-in corpus
# is left as it is.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

seconds=${1:-60}
build=${QB_FUZZ_BUILD:-$QB_ROOT/build-fuzz}

qb_install_missing "${QB_BUILD_PACKAGES[@]}" "${QB_TEST_PACKAGES[@]}" clang libclang-rt-14-dev

# Coverage and sanitizers on everything the target links; libFuzzer's main()
# only on the target itself (fuzz/CMakeLists.txt).
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$QB_ROOT" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLBROOK_FUZZ=ON -DCMAKE_CXX_FLAGS="$flags"
cmake --build "$build" --target engine_fuzz -j "$(nproc)"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$QB_ROOT"/fuzz/corpus/* "$corpus"/
mkdir -p "$build/fuzz-artifacts"
"$build/tests/engine_fuzz" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
  -artifact_prefix="$build/fuzz-artifacts/" "$corpus"
