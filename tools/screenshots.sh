#!/usr/bin/env bash
# Renders the installer and uninstaller windows in their states under a
# virtual display and writes each as a PNG file. Installer: ready;
# installing (held half-way); complete and failed, each with its message
# box and after it. Uninstaller (of an installation made for it):
# uninstall-ready; uninstalling (held at the SketchUp plugins);
# uninstall-finished; an uninstall that could not remove the renderer,
# with its error box and after it (uninstall-failed-message,
# uninstall-failed). Each screen below gets these states, and the
# High Contrast ones (contrast-ready, contrast-installing,
# contrast-uninstall-ready, contrast-uninstalling: the windows as a High
# Contrast theme shows them, forced on since Wine has none, with a black
# high-contrast colour scheme). The installs and uninstalls are real ones
# (the build's sample payload) inside throwaway Wine prefixes.
# docs/installer-window.png and docs/uninstaller-window.png in the README
# are ready-96.png and uninstall-ready-96.png from this script.
#
# Screens (file suffix, size, DPI):
#   -96          1920 x 1200 at 96 DPI
#   -144         1920 x 1200 at 144 DPI: both windows as designed
#   -1080p-144   1920 x 1080 at 144 DPI (a laptop at 150 %): the installer
#                does not fit as designed and is laid out at 120 DPI
#
# Usage: tools/screenshots.sh [output folder]   (default: build/screenshots)
#
# Each screen gets a fresh prefix, build/wineprefix-shots<suffix>, whose
# screen DPI is set through Wine's LogPixels, as a user's display setting
# would. Wine has neither Segoe UI nor Consolas; the prefix substitutes
# their metric stand-ins Liberation Sans and Liberation Mono
# (fonts-liberation2, installed by tools/install-deps.sh) so that text
# widths come close to Windows'. Message boxes and title bars use Wine's
# own fonts (fonts-wine).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
out="$(mkdir -p "${1:-$build/screenshots}" && cd "${1:-$build/screenshots}" && pwd)"
wine=/usr/lib/wine/wine64
states=(ready installing complete-message complete failed-message failed
        uninstall-ready uninstalling uninstall-finished uninstall-failed-message uninstall-failed
        contrast-ready contrast-installing contrast-uninstall-ready contrast-uninstalling)
screens=("-96 1920x1200 96" "-144 1920x1200 144" "-1080p-144 1920x1080 144")

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target vantiro_window_states >/dev/null
driver="$PWD/$build/tools/window_states.exe"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
display_file="$(mktemp)"
xvfb_pid=
stop_screen() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  xvfb_pid=
}
trap 'stop_screen; rm -f "$display_file"' EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }
reg_add() { "$wine" reg add "$@" /f >/dev/null 2>&1; }

status=0
for screen in "${screens[@]}"; do
  read -r suffix size dpi <<<"$screen"
  # A display of our own, on a free number, of the screen's size.
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$display_file" >/dev/null 2>&1 </dev/null &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$display_file")"

  # The prefix's home and user folders as the other scripts make them.
  export VANTIRO_WINEPREFIX="$PWD/$build/wineprefix-shots$suffix"
  # shellcheck source=tools/wine-env.sh
  source tools/wine-env.sh
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX" "$HOME"
  /usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null &
  sleep 1
  "$wine" wineboot -i >/dev/null 2>&1 </dev/null || true
  vantiro_wine_own_user_folders
  reg_add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi"
  reg_add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi"
  for pair in 'Segoe UI=Liberation Sans' 'Consolas=Liberation Mono'; do
    reg_add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "${pair%%=*}" /t REG_SZ /d "${pair#*=}"
  done
  # No window manager runs on the virtual display: Wine draws the title
  # bars itself, with the symbol font its frame buttons need.
  reg_add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  for state in "${states[@]}"; do
    file="$out/$state$suffix.png"
    rm -f "$file"
    if "$wine" "$driver" "$state" "$(winpath "$file")" && [ -s "$file" ]; then
      echo "$file"
    else
      echo "screenshots: $state on the $size screen at $dpi DPI failed" >&2
      status=1
    fi
  done
  stop_screen
  sleep 1
done
exit "$status"
