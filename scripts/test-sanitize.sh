#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer (vptr included) into build-asan/ (or $BUILD_DIR)
# and runs every test there. Any report fails the test that made it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build-asan}
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVO_SANITIZE=ON -DZIVO_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Leaks of libraries the program does not control are listed, with the reason,
# in tests/lsan.supp. Qt is built without frame pointers, so a leak's stack
# stops at the first Qt frame; ASAN_OPTIONS=fast_unwind_on_malloc=0 gives whole
# stacks when one needs looking into (many times slower). The path is quoted
# for the sanitizers, which split their options at blanks and colons.
export LSAN_OPTIONS="suppressions=\"$ROOT/tests/lsan.supp\":print_suppressions=0"
cd "$BUILD_DIR"
# Each test's own time limit (tests/CMakeLists.txt) holds.
ctest --output-on-failure -j"$(nproc)"
