#!/usr/bin/env bash
# Runs a 64-bit Windows program under Wine. The 'wine' wrapper may pick the
# 32-bit loader, so the 64-bit one is called directly.
export WINEDEBUG=${WINEDEBUG:--all}
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="${HOME:-/root}/.wine-vantiro"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 </dev/null
fi
exec /usr/lib/wine/wine64 "$@"
