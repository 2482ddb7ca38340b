#!/usr/bin/env bash
# Builds the setup program and its tests, then runs every test under Wine
# in a throwaway prefix. Usage: tools/test.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
export VANTIRO_WINEPREFIX="${VANTIRO_WINEPREFIX:-$PWD/$build/wineprefix-test}"
# shellcheck source=tools/wine-env.sh
source tools/wine-env.sh
rm -rf "$VANTIRO_WINEPREFIX" "$VANTIRO_WINEPREFIX-without-dac-override"
vantiro_wine_start
trap vantiro_wine_stop EXIT

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVANTIRO_BUILD_TESTS=ON
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure
