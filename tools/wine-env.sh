# Sourced by the scripts: a Wine prefix of their own, a persistent
# wineserver (or every Windows process pays seconds of start-up) and, when
# there is no display, a virtual one for the windows the programs open.
# Expects VANTIRO_WINEPREFIX to name the prefix folder.
export WINEPREFIX="$VANTIRO_WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine links the prefix's Desktop and Documents to $HOME when it makes the
# prefix: a home inside the prefix keeps installs out of the user's own.
export HOME="$WINEPREFIX/home"

# Wine makes the prefix's user folders (Desktop, Documents, ...) links to
# $HOME. The test prefixes get plain folders instead, as most Windows
# profiles have them, so that the tests that plant links of their own
# meet only those (a link made before HOME pointed inside the prefix would
# also lead to the user's own home). VANTIRO_WINE_KEEP_LINKS=1 keeps the
# prefix as Wine makes it (tools/run.sh, and the test of such a prefix).
vantiro_wine_own_user_folders() {
  local users="$WINEPREFIX/drive_c/users" link
  [ "${VANTIRO_WINE_KEEP_LINKS:-0}" = 1 ] && return 0
  [ -d "$users" ] || return 0
  for link in "$users"/*/*; do
    [ -L "$link" ] || continue
    rm -f "$link" && mkdir -p "$link"
  done
}

# Starts the prefix. With "transient" the wineserver is Wine's ordinary
# one, which ends a few seconds after the prefix's last program (so that
# "/usr/lib/wine/wineserver -w" waits for every program started meanwhile);
# otherwise it persists until vantiro_wine_stop.
vantiro_wine_start() {
  mkdir -p "$WINEPREFIX" "$HOME"
  if [ -z "${DISPLAY:-}" ]; then
    # A free display number of our own, so that runs side by side neither
    # share a screen (and its keyboard focus) nor close each other's. It
    # comes first: wineboot starts the prefix's desktop, which keeps the
    # display it found for as long as the server lives (none: no window
    # can be created until it has gone idle).
    VANTIRO_DISPLAY_FILE="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$VANTIRO_DISPLAY_FILE" \
      >/dev/null 2>&1 </dev/null &
    VANTIRO_XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$VANTIRO_DISPLAY_FILE" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n 1 "$VANTIRO_DISPLAY_FILE")"
    rm -f "$VANTIRO_DISPLAY_FILE"
  fi
  if [ "${1:-}" != transient ]; then
    # The persistent server first: once another one runs, -p cannot start.
    /usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null &
    sleep 1
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 </dev/null || true
  else
    # The prefix's services start with its first program and inherit its
    # output: started here, they hold no caller's pipe open (which would
    # keep a test runner waiting for the end of a test's output).
    /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null || true
  fi
  vantiro_wine_own_user_folders
}

# For a virtual display, which has no window manager: Wine then places its
# top-level windows itself. Otherwise every window and message box that
# closes waits two seconds for a window manager to confirm it (most of
# what the window tests took).
vantiro_wine_unmanaged_windows() {
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >/dev/null 2>&1 </dev/null
}

vantiro_wine_stop() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  if [ -n "${VANTIRO_XVFB_PID:-}" ]; then
    kill "$VANTIRO_XVFB_PID" 2>/dev/null || true
    # Whatever runs next starts a display of its own.
    unset DISPLAY VANTIRO_XVFB_PID
  fi
}
