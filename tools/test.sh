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

# The signed-build test compiles the program once more in a folder beside
# this one: through the compiler cache that costs a link, not a build.
# Paths below the checkout's parent are hashed relative to it, so the two
# folders share their objects.
launchers=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$PWD")}"
  launchers=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVANTIRO_BUILD_TESTS=ON "${launchers[@]}"
cmake --build "$build" -j"$(nproc)"
vantiro_wine_stop
trap - EXIT

cd "$build"
ctest -j"$jobs" --output-on-failure
