#!/usr/bin/env bash
# Performance benchmark of the setup program, under Wine.
#
# Builds a realistic payload (64 MiB of machine code as the renderer, the
# sample plugin archive, 5 MiB of incompressible bytes as the Vulkan
# runtime), packs it with the program's own packer and links it into
# VANTIRO_Setup.exe; builds the floor (bench/floor.cpp: the same container
# and the same file work, streamed: inflate, CRC-32, write into a temporary
# file, flush, move over the target) and an NSIS installer with the same
# files;
# checks that all three install the same bytes; then measures, alternating
# the commands in one Windows process (bench/measure.cpp):
#   install time    setup --silent vs the zlib floor, the libdeflate floor
#                   (the same file work, each file decoded whole into a
#                   mapping of its temporary file), the write floor (the
#                   files' original sizes written from one reused buffer,
#                   flushed and moved, no decoding) and NSIS, a fresh
#                   folder per run
#   verify time     setup --verify-payload vs both floors' decode + CRC-32
#   container size  beside the same entries as single zlib streams at level 9
#   load average    before the run and, sampled every 2 s, during it
#   peak private memory of each install
#   size of the setup program linked without payload
# and prints the figures, the ratios and the targets with pass or fail
# (bench/report.py; also written to bench/out/results/results.md).
#
# Missed targets are reported, not failed: the exit code is 1 only when
# something could not be built or run.
#
# Usage: bench/run.sh
# Environment: BENCH_RUNS (timed runs per command, default 15),
#   BENCH_MEMORY_RUNS (default 3), BENCH_BUILD_DIR (default build-bench),
#   BENCH_WINEPREFIX (default bench/out/wineprefix).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench="$root/bench"
out="$bench/out"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
runs="${BENCH_RUNS:-15}"
memory_runs="${BENCH_MEMORY_RUNS:-3}"
wine=/usr/lib/wine/wine64

die() { echo "bench: $*" >&2; exit 1; }
step() { echo "== $*"; }

for tool in cmake python3 makensis x86_64-w64-mingw32-g++-posix "$wine" /usr/lib/wine/wineserver; do
  command -v "$tool" >/dev/null || die "missing tool: $tool"
done
zlib_a=/usr/x86_64-w64-mingw32/lib/libz.a
[ -f "$zlib_a" ] || die "missing $zlib_a"

load_at_start="$(cut -d' ' -f1-3 /proc/loadavg)"
mkdir -p "$out"
case "$out" in *' '*) die "the benchmark folder must not contain spaces: $out" ;; esac

# Windows form of an absolute Unix path (Wine maps / to Z:).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# --- Wine: an own prefix and a persistent wineserver, stopped at the end.
# No display is needed: every program measured runs without a window.
export WINEPREFIX="${BENCH_WINEPREFIX:-$out/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
stop_wine() { /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "Creating the Wine prefix $WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 </dev/null || true
fi
/usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null &
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null || true  # waits for the prefix to be up

# --- The setup program without payload, and the sample plugin archive.
payload="$out/payload.bin"
step "Building VANTIRO_Setup_nopayload.exe ($build)"
build_log="$out/build.log"
: >"$build_log"
logged() {  # logged COMMAND...: runs it with its output in build.log, shown on failure
  "$@" >>"$build_log" 2>&1 || { tail -n 40 "$build_log" >&2; die "failed: $*"; }
}
logged cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVANTIRO_PAYLOAD="$payload" -DVANTIRO_BUILD_TESTS=OFF
logged cmake --build "$build" -j2 --target VANTIRO_Setup_nopayload vantiro_sample_plugin \
  vantiro_libdeflate
libdeflate_a="$build/libvantiro_libdeflate.a"
libdeflate_src="$(sed -n 's/^VANTIRO_LIBDEFLATE_SOURCE:PATH=//p' "$build/CMakeCache.txt")"
nopayload="$build/VANTIRO_Setup_nopayload.exe"

# --- The payload's files and the container, packed by the program itself.
step "Making the payload files and packing them"
inputs="$out/inputs"
python3 "$bench/make_inputs.py" "$inputs"
cmp -s "$build/samples/VANTIRO_RivaRare.rbz" "$inputs/VANTIRO_RivaRare.rbz" ||
  cp "$build/samples/VANTIRO_RivaRare.rbz" "$inputs/VANTIRO_RivaRare.rbz"
(cd "$out" && "$wine" "$nopayload" --pack-payload packed.bin inputs/VANTIRO.exe \
  inputs/VANTIRO_RivaRare.rbz inputs/VulkanRT.exe) || die "the packer failed"
python3 "$root/tools/append_entry.py" "$out/packed.bin" "$payload.new" Uninstall_VANTIRO.exe \
  "$nopayload" || die "appending the uninstaller entry failed"
# An unchanged container keeps its time stamp, so nothing relinks needlessly.
if cmp -s "$payload.new" "$payload"; then rm "$payload.new"; else mv "$payload.new" "$payload"; fi

step "Building VANTIRO_Setup.exe with that payload"
logged cmake --build "$build" -j2 --target VANTIRO_Setup
setup="$build/VANTIRO_Setup.exe"

# --- The floor and the measuring program.
newer() {  # newer TARGET SOURCES...: true when TARGET is missing or older than a source
  local target="$1"; shift
  [ -f "$target" ] || return 0
  local source
  for source in "$@"; do [ "$source" -nt "$target" ] && return 0; done
  return 1
}
cxx=(x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -s -Wall -Wextra)
if newer "$out/floor.exe" "$bench/floor.cpp" "$payload" "$libdeflate_a"; then
  step "Building the floor"
  # Page-aligned sections, as the setup program links: Wine maps the
  # embedded container instead of copying it.
  logged "${cxx[@]}" -mwindows -municode -Wl,--file-alignment,4096 -Wa,-I"$out" \
    -I"$libdeflate_src" "$bench/floor.cpp" -o "$out/floor.exe" "$libdeflate_a" "$zlib_a"
fi
if newer "$out/measure.exe" "$bench/measure.cpp"; then
  step "Building measure.exe"
  logged "${cxx[@]}" -municode "$bench/measure.cpp" -o "$out/measure.exe" -lpsapi
fi

# --- The NSIS installer with the same files.
nsis="$out/nsis_setup.exe"
if newer "$nsis" "$bench/installer.nsi.in" "$inputs/VANTIRO.exe" "$inputs/VANTIRO_RivaRare.rbz" \
  "$inputs/VulkanRT.exe" "$nopayload"; then
  step "Building the NSIS installer"
  sed -e "s|@OUTFILE@|$nsis|" -e "s|@APP_EXE@|$inputs/VANTIRO.exe|" \
    -e "s|@PLUGIN_RBZ@|$inputs/VANTIRO_RivaRare.rbz|" -e "s|@UNINSTALLER@|$nopayload|" \
    -e "s|@VULKAN_RT@|$inputs/VulkanRT.exe|" "$bench/installer.nsi.in" >"$out/installer.nsi"
  logged makensis -V2 "$out/installer.nsi"
fi

# --- Each installer once (also the warm-up): all three must place the same
# bytes. A setup install that cannot run is reported and fails the script
# after everything else has been measured.
results="$out/results"  # plans, measurements, child logs, facts, results.md
rm -rf "$results"
mkdir -p "$results"
facts="$results/facts.txt"
: >"$facts"
fact() { printf '%s=%s\n' "$1" "$2" >>"$facts"; }
status=0
runs_dir="$out/runs"
rm -rf "$runs_dir"
mkdir -p "$runs_dir"

check_install() {  # check_install NAME: compares NAME's install with the payload files
  local app="$runs_dir/check_$1/app" file
  for file in VANTIRO.exe VANTIRO_RivaRare.rbz Uninstall_VANTIRO.exe; do
    [ -f "$app/$file" ] || { echo "$1 did not install $file"; return 1; }
  done
  cmp -s "$app/VANTIRO.exe" "$inputs/VANTIRO.exe" || { echo "$1: VANTIRO.exe differs"; return 1; }
  cmp -s "$app/VANTIRO_RivaRare.rbz" "$inputs/VANTIRO_RivaRare.rbz" ||
    { echo "$1: VANTIRO_RivaRare.rbz differs"; return 1; }
  cmp -s "$app/Uninstall_VANTIRO.exe" "$nopayload" ||
    { echo "$1: Uninstall_VANTIRO.exe differs"; return 1; }
}

step "Checking each installer once"
setup_install_ok=1
r="$runs_dir/check_setup"
if ! "$wine" "$setup" --silent --skip-redist --no-shortcuts --no-registry --install-dir \
  "$(winpath "$r/app")" --export-dir "$(winpath "$r/export")" >"$results/check_setup.log" 2>&1 ||
  ! grep -q '^SILENT INSTALL OK' "$results/check_setup.log"; then
  setup_install_ok=0
  why="$(tail -n 1 "$results/check_setup.log")"
  echo "   the setup program's silent install does not work: $why"
  fact not_run_setup_install "silent install failed: $why"
  status=1
elif ! why="$(check_install setup)"; then
  setup_install_ok=0
  echo "   $why"
  fact not_run_setup_install "$why"
  status=1
fi
r="$runs_dir/check_floor"
"$wine" "$out/floor.exe" install "$(winpath "$r/app")" || die "the floor's install failed"
why="$(check_install floor)" || die "$why"
r="$runs_dir/check_floor_ld"
"$wine" "$out/floor.exe" install-libdeflate "$(winpath "$r/app")" ||
  die "the libdeflate floor's install failed"
why="$(check_install floor_ld)" || die "$why"
r="$runs_dir/check_floor_write"
"$wine" "$out/floor.exe" install-write "$(winpath "$r/app")" || die "the write floor failed"
r="$runs_dir/check_nsis"
"$wine" "$nsis" /S "/D=$(winpath "$r/app")" || die "the NSIS installer failed"
why="$(check_install nsis)" || die "$why"
"$wine" "$setup" --verify-payload >"$results/check_verify.log" 2>&1 ||
  die "--verify-payload failed: $(cat "$results/check_verify.log")"
"$wine" "$out/floor.exe" verify || die "the floor's verify failed"
"$wine" "$out/floor.exe" verify-libdeflate || die "the libdeflate floor's verify failed"
rm -rf "$runs_dir"

# --- The plans: one command a line (name, folder removed around each run,
# command line), "{run}" standing for the run number.
plan() {  # plan NAME FOLDER COMMAND
  printf '%s\t%s\t%s\n' "$1" "$2" "$3"
}
install_plans() {
  local r
  if [ "$setup_install_ok" = 1 ]; then
    r="$(winpath "$runs_dir/setup_{run}")"
    plan setup_install "$r" "\"$(winpath "$setup")\" --silent --skip-redist --no-shortcuts --no-registry --install-dir \"$r\\app\" --export-dir \"$r\\export\""
  fi
  r="$(winpath "$runs_dir/floor_{run}")"
  plan floor_install "$r" "\"$(winpath "$out/floor.exe")\" install \"$r\\app\""
  r="$(winpath "$runs_dir/floor_ld_{run}")"
  plan floor_ld_install "$r" "\"$(winpath "$out/floor.exe")\" install-libdeflate \"$r\\app\""
  r="$(winpath "$runs_dir/floor_write_{run}")"
  plan floor_write_install "$r" "\"$(winpath "$out/floor.exe")\" install-write \"$r\\app\""
  r="$(winpath "$runs_dir/nsis_{run}")"
  plan nsis_install "$r" "\"$(winpath "$nsis")\" /S /D=$r\\app"
}
verify_plans() {
  plan setup_verify "" "\"$(winpath "$setup")\" --verify-payload"
  plan floor_verify "" "\"$(winpath "$out/floor.exe")\" verify"
  plan floor_ld_verify "" "\"$(winpath "$out/floor.exe")\" verify-libdeflate"
}
{ install_plans; verify_plans; } >"$results/plan.tsv"
measure_exe="$(winpath "$out/measure.exe")"
{
  plan hog_0 "" "\"$measure_exe\" hog 0 400"
  plan hog_64 "" "\"$measure_exe\" hog 64 400"
} >"$results/plan_calibrate.tsv"

measure() {  # measure MODE RUNS PLAN RESULTS
  "$wine" "$out/measure.exe" "$1" "$2" "$(winpath "$results/$3")" "$(winpath "$results/$4")" ||
    die "measuring failed (logs: $results/$4.*.log)"
}

# The load average while measuring, every 2 s: figures taken on a busy
# machine are not comparable with a quiet one's.
(while sleep 2; do cut -d' ' -f1 /proc/loadavg; done) >"$results/load_during.txt" &
load_sampler=$!
step "Timing: $runs runs of each command, alternating"
measure time "$runs" plan.tsv time.tsv
step "Memory: $memory_runs runs of each command, polled about every millisecond"
measure memory 3 plan_calibrate.tsv calibrate.tsv
measure time 3 plan_calibrate.tsv calibrate_time.tsv
measure memory "$memory_runs" plan.tsv memory.tsv
kill "$load_sampler" 2>/dev/null || true
wait "$load_sampler" 2>/dev/null || true
bash "$bench/window_start.sh" "$setup" || status=1

# --- Facts for the report.
fact setup "$(basename "$setup")"
fact wine "$("$wine" --version)"
fact load "$load_at_start"
fact load_during "$(sort -n "$results/load_during.txt" | awk '
  { v[NR] = $1; s += $1 } END { if (NR) printf "%.2f to %.2f (mean %.2f, %d samples)", v[1], v[NR], s / NR, NR }')"
fact nopayload_size "$(stat -c %s "$nopayload")"
fact container_size "$(stat -c %s "$payload")"
# The same container with every compressed entry as one unflushed zlib
# stream at level 9 instead.
fact container_size_zlib9 "$(python3 - "$payload" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
count = struct.unpack_from("<I", data, 8)[0]
at, size = 12, 12
for _ in range(count):
    (name_length,) = struct.unpack_from("<H", data, at)
    flag, _original, stored = struct.unpack_from("<BQQ", data, at + 2 + name_length)
    body = data[at + 2 + name_length + 21:at + 2 + name_length + 21 + stored]
    if flag == 1:
        body = zlib.compress(zlib.decompress(body), 9)
    size += 2 + name_length + 21 + len(body)
    at += 2 + name_length + 21 + stored
print(size)
PY
)"
fact readonly_image_setup "$(python3 "$bench/pe_info.py" "$setup")"
fact readonly_image_floor "$(python3 "$bench/pe_info.py" "$out/floor.exe")"
fact readonly_image_nsis "$(python3 "$bench/pe_info.py" "$nsis")"
# The largest original size in the program's own verify report.
fact largest_entry "$(sed -n 's/^  - .* orig= *\([0-9]*\) B .*/\1/p' "$results/check_verify.log" |
  sort -n | tail -n 1)"
fact payload_summary "$(sed -n 's/^  - \([^ ]*\) *orig= *\([0-9]*\) B  stored= *\([0-9]*\) B.*/\1 \2 B (stored \3 B)/p' \
  "$results/check_verify.log" | paste -sd ';' | sed 's/;/, /g')"

echo
python3 "$bench/report.py" "$results" || die "the report failed"
echo "(Markdown table: $results/results.md)"
exit "$status"
