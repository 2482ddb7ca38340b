#!/usr/bin/env bash
# Builds the setup program and its tests, then runs every test under Wine,
# several side by side, each in a fresh prefix of its own (removed once it
# passed; a failed test's prefix stays in <build>/wineprefixes/<test>).
# Usage: tools/test.sh [build folder]
# Environment: VANTIRO_TEST_JOBS, the tests run at once (default twice the
# processors: most of a test's time is spent waiting for windows and child
# processes).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
jobs="${VANTIRO_TEST_JOBS:-$(($(nproc) * 2))}"

# The build runs the program it has just linked (the packer) under Wine.
export VANTIRO_WINEPREFIX="${VANTIRO_WINEPREFIX:-$PWD/$build/wineprefix-build}"
# shellcheck source=tools/wine-env.sh
source tools/wine-env.sh
rm -rf "$VANTIRO_WINEPREFIX" "$build/wineprefixes"
vantiro_wine_start
trap vantiro_wine_stop EXIT

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVANTIRO_BUILD_TESTS=ON
cmake --build "$build" -j"$(nproc)"
vantiro_wine_stop
trap - EXIT

cd "$build"
ctest -j"$jobs" --output-on-failure
