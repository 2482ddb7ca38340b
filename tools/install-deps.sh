#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (as root).
# clang with its compiler runtime (libFuzzer and the sanitizers) and the
# native zlib build the fuzz targets (tools/fuzz.sh); capsh (libcap2-bin)
# runs the tests that need folders unreadable to root.
set -euo pipefail
packages=(cmake make python3 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          libz-mingw-w64-dev googletest wine64 xvfb xauth nsis openssl osslsigncode
          clang libclang-rt-dev zlib1g-dev fonts-wine fonts-liberation2 libcap2-bin)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
