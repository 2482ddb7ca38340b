#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (as root).
# clang with its compiler runtime (libFuzzer and the sanitizers), the native
# zlib and libdeflate build the fuzz targets (tools/fuzz.sh); capsh
# (libcap2-bin) runs the tests that need folders unreadable to root;
# python3-yaml and python3-jsonschema check the winget manifest against its
# schemas.
#
# libdeflate for the Windows program: Debian builds it for Linux only, so
# the build compiles Debian's own source package for the target
# (cmake/libdeflate.cmake). It is fetched with `apt-get source` into
# VANTIRO_DEPS_DIR (default /usr/local/src/vantiro-deps, outside every
# clone), after enabling source entries made from the machine's own package
# sources.
set -euo pipefail
packages=(cmake make ccache python3 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          libz-mingw-w64-dev googletest wine64 xvfb xauth nsis openssl osslsigncode faketime
          clang libclang-rt-dev zlib1g-dev libdeflate-dev dpkg-dev fonts-wine fonts-liberation2
          libcap2-bin python3-yaml python3-jsonschema)
deps_dir="${VANTIRO_DEPS_DIR:-/usr/local/src/vantiro-deps}"
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Source entries mirroring every binary entry the machine already has, in a
# file of their own: deb822 stanzas with their Types turned into deb-src,
# one-line "deb" entries turned into "deb-src".
enable_source_entries() {
  local out=/etc/apt/sources.list.d/vantiro-deb-src.sources
  local list=/etc/apt/sources.list.d/vantiro-deb-src.list
  local file
  : >"$out.new"
  : >"$list.new"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && [ "$file" != "$out" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      "$file" >>"$out.new"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && [ "$file" != "$list" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$file" >>"$list.new"
  done
  mv "$out.new" "$out"
  mv "$list.new" "$list"
  [ -s "$out" ] || rm -f "$out"
  [ -s "$list" ] || rm -f "$list"
  apt-get update -qq || true
}

if [ ! -f "$deps_dir/libdeflate/libdeflate.h" ]; then
  if ! apt-get source --print-uris -qq libdeflate >/dev/null 2>&1; then
    enable_source_entries
  fi
  mkdir -p "$deps_dir"
  download="$(mktemp -d "$deps_dir/download.XXXXXX")"
  (cd "$download" && apt-get source -qq libdeflate >/dev/null)
  tree="$(find "$download" -mindepth 1 -maxdepth 1 -type d -name 'libdeflate-*' | head -n 1)"
  [ -f "$tree/libdeflate.h" ] || { echo "apt-get source libdeflate gave no source tree" >&2; exit 1; }
  rm -rf "$deps_dir/$(basename "$tree")"
  mv "$tree" "$deps_dir/"
  ln -sfn "$(basename "$tree")" "$deps_dir/libdeflate"
  rm -rf "$download"
fi
