#!/usr/bin/env bash
# Builds the setup program twice and checks that the two builds are the
# same byte for byte: VANTIRO_Setup.exe, VANTIRO_Setup_nopayload.exe and the
# payload container. The second build works on a copy of the source tree in
# another folder, with its own build folder, no compiler cache and the clock
# three days ahead (faketime), so that folder names, times and cached
# objects from the first build cannot hide in the result. Only the three
# artefacts are built, not the tests. A signed build is not reproducible (the
# signature carries its own time): the check builds unsigned.
#
# The first build folder may be one that exists (CI passes the one its
# tests were built in, so that only the second build compiles); it must be
# unsigned and carry the sample payload, as the second build does. A new
# one is configured without tests.
# Usage: tools/check_reproducible.sh [first build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
first="${1:-build-repro}"
case "$first" in /*) ;; *) first="$PWD/$first" ;; esac
artefacts=(VANTIRO_Setup.exe VANTIRO_Setup_nopayload.exe payload/payload.bin)

command -v faketime >/dev/null ||
  { echo "faketime is missing: run tools/install-deps.sh" >&2; exit 1; }

second_root="$(mktemp -d "${TMPDIR:-/tmp}/vantiro-reproducible.XXXXXX")"
# Both builds run the packer under Wine, in the prefix the first build
# folder's tests are built with (tools/test.sh), its server started here
# with the real clock.
export VANTIRO_WINEPREFIX="${VANTIRO_WINEPREFIX:-$first/wineprefix-build}"
# shellcheck source=tools/wine-env.sh
source tools/wine-env.sh
vantiro_wine_start
trap 'vantiro_wine_stop; rm -rf "$second_root"' EXIT

build() {
  local source="$1" folder="$2"
  if [ ! -f "$folder/CMakeCache.txt" ]; then
    cmake -S "$source" -B "$folder" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DVANTIRO_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$folder" -j"$(nproc)" --target VANTIRO_Setup >/dev/null
}

echo "First build: $first"
build . "$first"
if grep -q '^VANTIRO_SIGN_CERT:FILEPATH=.' "$first/CMakeCache.txt"; then
  echo "$first signs its programs (VANTIRO_SIGN_CERT): give an unsigned build folder" >&2
  exit 1
fi

# The files git would commit (the working tree's state, changes included),
# without build folders or anything else ignored.
mkdir -p "$second_root/source"
git ls-files -z --cached --others --exclude-standard |
  (while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done) |
  xargs -0 cp --parents -t "$second_root/source"

echo "Second build: $second_root/build (source copied to $second_root/source, clock +3 days)"
# Monotonic clocks stay real: Wine, which runs the packer, times out on a
# jumping one.
CCACHE_DISABLE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f '+3d' \
  bash -c "$(declare -f build); build '$second_root/source' '$second_root/build'"

status=0
for artefact in "${artefacts[@]}"; do
  a="$first/$artefact"
  b="$second_root/build/$artefact"
  hash_a="$(sha256sum <"$a" | cut -d' ' -f1)"
  hash_b="$(sha256sum <"$b" | cut -d' ' -f1)"
  if [ "$hash_a" = "$hash_b" ]; then
    echo "same      $artefact  sha256 $hash_a"
  else
    echo "DIFFERENT $artefact  sha256 $hash_a and $hash_b"
    python3 tools/first_difference.py "$a" "$b" || true
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "The two builds differ." >&2
fi
exit "$status"
