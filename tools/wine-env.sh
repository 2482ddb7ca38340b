# Sourced by the scripts: a throwaway Wine prefix, a persistent wineserver
# (or every Windows process pays seconds of start-up) and, when there is no
# display, a virtual one for the windows the programs open.
# Expects VANTIRO_WINEPREFIX to name the prefix folder.
export WINEPREFIX="$VANTIRO_WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

vantiro_wine_start() {
  mkdir -p "$WINEPREFIX"
  # The persistent server first: once another one runs, -p cannot start.
  /usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null &
  sleep 1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 </dev/null || true
  fi
  if [ -z "${DISPLAY:-}" ]; then
    Xvfb :77 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
    VANTIRO_XVFB_PID=$!
    export DISPLAY=:77
  fi
}

vantiro_wine_stop() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  if [ -n "${VANTIRO_XVFB_PID:-}" ]; then kill "$VANTIRO_XVFB_PID" 2>/dev/null || true; fi
}
