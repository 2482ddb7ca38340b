#!/usr/bin/env bash
# Runs a command so that folders can be unreadable to it, as they are to a
# user on Windows: as root, through capsh without cap_dac_override and
# cap_dac_read_search (dropped from the bounding set, so the Wine
# processes it starts cannot regain them); as any other user, plainly.
# VANTIRO_NO_DAC_OVERRIDE=1 tells the tests they run so. Root without
# capsh cannot drop the capabilities: the command then runs without the
# variable and those tests skip themselves, saying why.
#
# Wine's server does part of every file operation (reading back where an
# open file is, among others) for its programs. A server started with DAC
# override reads what the program could not, and hides the very failures
# these tests are about; so as root the command gets a prefix of its own
# (beside the caller's, made on first use) whose server runs without DAC
# override too, and that server is stopped afterwards.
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
repo="$(cd "$(dirname "$0")/../.." && pwd)"
base="${WINEPREFIX:-${HOME:-/root}/.wine-vantiro}"
export VANTIRO_WINEPREFIX="$base-without-dac-override" VANTIRO_REPO="$repo"
# Serialised with any other run of this script on the same prefix: one
# server per prefix, and each run stops it.
exec flock "$VANTIRO_WINEPREFIX.lock" "$capsh_path" --drop=cap_dac_override,cap_dac_read_search -- -c '
  source "$VANTIRO_REPO/tools/wine-env.sh"
  vantiro_wine_start
  "$@"
  status=$?
  vantiro_wine_stop
  exit $status' "without_dac_override" "$@"
