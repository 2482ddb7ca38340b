#!/usr/bin/env bash
# A new user's machine as Wine makes it: a fresh prefix whose Desktop,
# Documents and Downloads are links to the home folder (HOME inside the
# prefix, so nothing reaches the host's home). The prefixes of the other
# suites turn those links into folders; here they stay, and the default
# silent install (export folder in Documents, shortcut on the Desktop)
# must succeed, and the silent uninstall after it.
# The work folder is removed once the test passed and kept for a look when
# it failed.
# Usage: wine_made_prefix.sh <VANTIRO_Setup.exe> <work folder>
set -euo pipefail
setup="$1"
work="$2"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"

fail() { echo "FAILED: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
export VANTIRO_WINEPREFIX="$work/prefix"
export VANTIRO_WINE_KEEP_LINKS=1
unset DISPLAY
# shellcheck source=tools/wine-env.sh
source "$source_dir/tools/wine-env.sh"
vantiro_wine_start
trap vantiro_wine_stop EXIT

profile="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public |
  head -n 1)"
for folder in Desktop Documents; do
  [ -L "$profile/$folder" ] || fail "$folder in $profile is not the link Wine makes"
  [ "$(readlink -f "$profile/$folder")" = "$(readlink -f "$HOME")" ] ||
    fail "$folder does not lead to HOME"
done

run() {
  local status=0
  /usr/lib/wine/wine64 "$setup" "$@" >"$work/out.txt" 2>"$work/err.txt" </dev/null || status=$?
  cat "$work/out.txt"
  [ "$status" -eq 0 ] || fail "VANTIRO_Setup.exe $* exited with $status: $(cat "$work/err.txt")"
}

run --silent
[ -d "$HOME/VANTIRO/Exports" ] || fail "no export folder where Documents leads"
[ -f "$HOME/VANTIRO.lnk" ] || fail "no Desktop shortcut where the Desktop leads"
grep -q "Desktop shortcut created" "$work/out.txt" || fail "the shortcut step did not succeed"

run --silent-uninstall
[ ! -e "$HOME/VANTIRO.lnk" ] || fail "the Desktop shortcut stayed after the uninstall"
[ -d "$HOME/VANTIRO/Exports" ] || fail "the uninstall removed the export folder"
vantiro_wine_stop
trap - EXIT
rm -rf "$work"
echo "PASSED"
