#!/usr/bin/env bash
# Builds the setup program and runs it with the sample payload in the Wine
# prefix build/wineprefix-run, which persists between runs (so that what
# one run installed can be launched or uninstalled by the next; delete the
# folder to start afresh). Its home lies inside the prefix, never in the
# user's own home, and its Desktop and Documents are Wine's links to it. Without arguments it opens the
# installer window when a display is available (DISPLAY is set) and
# otherwise runs the silent install on a virtual display. Extra arguments go
# to the program instead. It returns once every program the run started in
# the prefix (a renderer started with "Launch VANTIRO" too) has ended.
# Usage: tools/run.sh [program arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
# Read before wine-env.sh, which starts a virtual display when none is set.
user_display="${DISPLAY:-}"
export VANTIRO_WINEPREFIX="${VANTIRO_WINEPREFIX:-$PWD/$build/wineprefix-run}"
# The prefix as Wine makes it: its Desktop and Documents are links to the
# home folder inside it, as a new user's are.
export VANTIRO_WINE_KEEP_LINKS="${VANTIRO_WINE_KEEP_LINKS:-1}"
# shellcheck source=tools/wine-env.sh
source tools/wine-env.sh

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target VANTIRO_Setup >/dev/null

vantiro_wine_start transient
trap vantiro_wine_stop EXIT

if [ $# -gt 0 ]; then
  args=("$@")
elif [ -n "$user_display" ]; then
  args=()  # the installer window
else
  args=(--silent)
fi
echo "Running: VANTIRO_Setup.exe ${args[*]:-(installer window)} (Wine prefix $WINEPREFIX)"
status=0
/usr/lib/wine/wine64 "$build/VANTIRO_Setup.exe" "${args[@]}" || status=$?
# The program may have started others (an elevated copy, the renderer):
# Wine's server ends a few seconds after the last of them.
/usr/lib/wine/wineserver -w || true
exit "$status"
