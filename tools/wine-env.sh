# Sourced by the scripts: a throwaway Wine prefix, a persistent wineserver
# (or every Windows process pays seconds of start-up) and, when there is no
# display, a virtual one for the windows the programs open.
# Expects VANTIRO_WINEPREFIX to name the prefix folder.
export WINEPREFIX="$VANTIRO_WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine links the prefix's Desktop and Documents to $HOME when it makes the
# prefix: a home inside the prefix keeps installs out of the user's own.
export HOME="$WINEPREFIX/home"

vantiro_wine_start() {
  mkdir -p "$WINEPREFIX" "$HOME"
  # The persistent server first: once another one runs, -p cannot start.
  /usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null &
  sleep 1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 </dev/null || true
  fi
  if [ -z "${DISPLAY:-}" ]; then
    # A free display number of our own, so that runs side by side neither
    # share a screen (and its keyboard focus) nor close each other's.
    VANTIRO_DISPLAY_FILE="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$VANTIRO_DISPLAY_FILE" \
      >/dev/null 2>&1 </dev/null &
    VANTIRO_XVFB_PID=$!
    for _ in $(seq 50); do [ -s "$VANTIRO_DISPLAY_FILE" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n 1 "$VANTIRO_DISPLAY_FILE")"
    rm -f "$VANTIRO_DISPLAY_FILE"
  fi
}

vantiro_wine_stop() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  if [ -n "${VANTIRO_XVFB_PID:-}" ]; then kill "$VANTIRO_XVFB_PID" 2>/dev/null || true; fi
}
