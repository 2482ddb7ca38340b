#!/usr/bin/env bash
# Runs a command so that folders can be unreadable to it, as they are to a
# user on Windows: as root, through capsh without cap_dac_override and
# cap_dac_read_search (dropped from the bounding set, so the Wine
# processes it starts cannot regain them); as any other user, plainly.
# VANTIRO_NO_DAC_OVERRIDE=1 tells the tests they run so. Root without
# capsh cannot drop the capabilities: the command then runs without the
# variable and those tests skip themselves, saying why.
# Usage: without_dac_override.sh <command> [arguments...]
set -uo pipefail
if [ "$(id -u)" != 0 ]; then
  VANTIRO_NO_DAC_OVERRIDE=1 exec "$@"
fi
capsh_path="$(command -v capsh || true)"
if [ -z "$capsh_path" ]; then
  echo "without_dac_override.sh: capsh is missing (package libcap2-bin): root keeps its DAC" \
       "override and the tests that need unreadable folders skip themselves"
  exec "$@"
fi
export VANTIRO_NO_DAC_OVERRIDE=1
exec "$capsh_path" --drop=cap_dac_override,cap_dac_read_search -- -c 'exec "$0" "$@"' "$@"
