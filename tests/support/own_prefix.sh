#!/usr/bin/env bash
# Runs a command (a test) in a fresh Wine prefix of its own, with its own
# persistent wineserver and virtual display, so that tests can run side by
# side (ctest -j): the setup lock, the registry and the user's folders
# belong to a prefix, and the keyboard focus to a display. The prefix is
# removed afterwards when the command succeeded and kept for a look when
# it failed.
#
# Making a prefix takes Wine many seconds; copying one takes a moment. So
# the first test makes a template beside the prefixes (the others wait for
# it) and each prefix is a copy of it, its system DLLs hard links to the
# template's: nothing writes into them, and they are most of its size.
# Usage: own_prefix.sh <prefix folder> <command> [arguments...]
set -uo pipefail
prefix="$1"
shift
repo="$(cd "$(dirname "$0")/../.." && pwd)"
template="$(dirname "$prefix")/template"

make_template() {
  [ -f "$template/system.reg" ] && return 0
  rm -rf "$template"
  (
    export VANTIRO_WINEPREFIX="$template"
    source "$repo/tools/wine-env.sh"
    unset DISPLAY
    vantiro_wine_start
    vantiro_wine_unmanaged_windows
    vantiro_wine_stop
    # The server writes the registry out as it ends.
    /usr/lib/wine/wineserver -w >/dev/null 2>&1
  )
}

copy_template() {
  local shared=drive_c/windows/system32
  mkdir -p "$prefix"
  tar -C "$template" --exclude="./$shared" -cf - . | tar -C "$prefix" -xf -
  cp -al "$template/$shared" "$prefix/$shared"
}

mkdir -p "$(dirname "$prefix")"
(flock 9 && make_template) 9>"$template.lock"
rm -rf "$prefix"
copy_template

export VANTIRO_WINEPREFIX="$prefix"
# A display of the caller's would be shared with the other tests.
unset DISPLAY
# shellcheck source=tools/wine-env.sh
source "$repo/tools/wine-env.sh"
vantiro_wine_start
"$@"
status=$?
vantiro_wine_stop
if [ "$status" = 0 ]; then rm -rf "$prefix"; fi
exit "$status"
