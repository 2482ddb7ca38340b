#!/usr/bin/env bash
# Runs a command (a test) in a fresh Wine prefix of its own, with its own
# persistent wineserver and virtual display, so that tests can run side by
# side (ctest -j): the setup lock, the registry and the user's folders
# belong to a prefix, and the keyboard focus to a display. The prefix is
# removed afterwards when the command succeeded and kept for a look when
# it failed.
# Usage: own_prefix.sh <prefix folder> <command> [arguments...]
set -uo pipefail
prefix="$1"
shift
repo="$(cd "$(dirname "$0")/../.." && pwd)"

rm -rf "$prefix"
export VANTIRO_WINEPREFIX="$prefix"
# A display of the caller's would be shared with the other tests.
unset DISPLAY
# shellcheck source=tools/wine-env.sh
source "$repo/tools/wine-env.sh"
vantiro_wine_start
vantiro_wine_unmanaged_windows
"$@"
status=$?
vantiro_wine_stop
if [ "$status" = 0 ]; then rm -rf "$prefix"; fi
exit "$status"
