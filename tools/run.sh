#!/usr/bin/env bash
# Builds the setup program and runs it in a throwaway Wine prefix with the
# sample payload. Without arguments it opens the installer window when a
# display is available (DISPLAY is set) and otherwise runs the silent
# install on a virtual display. Extra arguments go to the program instead.
# Usage: tools/run.sh [program arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
# Read before wine-env.sh, which starts a virtual display when none is set.
user_display="${DISPLAY:-}"
export VANTIRO_WINEPREFIX="${VANTIRO_WINEPREFIX:-$PWD/$build/wineprefix-run}"
# shellcheck source=tools/wine-env.sh
source tools/wine-env.sh
vantiro_wine_start
trap vantiro_wine_stop EXIT

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target VANTIRO_Setup >/dev/null

if [ $# -gt 0 ]; then
  args=("$@")
elif [ -n "$user_display" ]; then
  args=()  # the installer window
else
  args=(--silent)
fi
echo "Running: VANTIRO_Setup.exe ${args[*]:-(installer window)} (Wine prefix $WINEPREFIX)"
/usr/lib/wine/wine64 "$build/VANTIRO_Setup.exe" "${args[@]}"
