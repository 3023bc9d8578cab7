#!/usr/bin/env bash
# Fresh Debian 12 machine: installs what is missing, builds, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
scripts/deps.sh
BUILD_DIR=$BUILD_DIR scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
# Each test's own time limit (tests/CMakeLists.txt) holds.
ctest --output-on-failure -j"$(nproc)"
