#!/usr/bin/env bash
# Fresh Debian 12 machine: installs what is missing, builds, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
scripts/deps.sh
# A compiler warning fails the build (CI runs this script).
BUILD_DIR=$BUILD_DIR ZIVO_WERROR=ON scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
# Each test's own time limit (tests/CMakeLists.txt) holds.
ctest --output-on-failure -j"$(nproc)"
