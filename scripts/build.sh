#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): everything, or only the
# targets named (scripts/build.sh ZIVO_U2 irloom). Every compiler warning is
# an error (ZIVO_WERROR=OFF turns that off): scripts/test.sh and
# scripts/run-demo.sh build through here with the same configuration, so
# running one after the other compiles only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DZIVO_WERROR=${ZIVO_WERROR:-ON} >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"
