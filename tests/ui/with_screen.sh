#!/usr/bin/env bash
# Runs a command (a Windows program and its arguments) in a Wine prefix of
# its own on a virtual display of a given size, with the screen DPI set
# through Wine's LogPixels as a user's display setting would be: the
# screens the windows must fit.
#
# Usage: with_screen.sh <prefix folder> <width>x<height> <dpi> <program> [arguments...]
set -euo pipefail
prefix="$1" size="$2" dpi="$3"
shift 3
wine=/usr/lib/wine/wine64

export WINEPREFIX="$prefix"
export HOME="$WINEPREFIX/home"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX" "$HOME"

display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$display_file" >/dev/null 2>&1 </dev/null &
xvfb_pid=$!
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$display_file")"

/usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null &
sleep 1
"$wine" wineboot -i >/dev/null 2>&1 </dev/null || true
reg_add() { "$wine" reg add "$@" /f >/dev/null 2>&1; }
reg_add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi"
reg_add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi"
# No window manager runs on the virtual display: unmanaged, a closing
# window does not wait two seconds for one (tools/wine-env.sh).
reg_add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N
# Wine's desktop takes a moment after the first start; a first window
# opened before it is ready can fail.
sleep 2
"$wine" "$@"
