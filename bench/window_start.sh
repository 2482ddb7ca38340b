#!/usr/bin/env bash
# Window start-up benchmark: the time from starting VANTIRO_Setup.exe
# without arguments to its installer window being visible, next to a
# minimal Win32 program that shows an empty window (bench/empty_window.cpp),
# both timed alternately from one Windows process
# (bench/window_measure.cpp). Target: at most 1.5x the empty window (min).
# Missing it is reported, not failed; the exit code is 1 only when
# something could not be built or run.
#
# Usage: bench/window_start.sh [VANTIRO_Setup.exe]
#   default: build/VANTIRO_Setup.exe (the sample payload), built when missing;
#   bench/run.sh passes its own, which carries the 64 MiB payload.
# Environment: BENCH_WINDOW_RUNS (default 15). WINEPREFIX is used when set
# (bench/run.sh's, with its wineserver); otherwise bench/out/wineprefix-window
# with a persistent wineserver stopped at the end. A virtual display of its
# own is started either way and stopped at the end.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench="$root/bench"
out="$bench/out/window_start"
runs="${BENCH_WINDOW_RUNS:-15}"
wine=/usr/lib/wine/wine64
setup="${1:-$root/build/VANTIRO_Setup.exe}"
mkdir -p "$out"

if [ ! -f "$setup" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j2 --target VANTIRO_Setup >/dev/null
fi

cxx=(x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -s -Wall -Wextra -municode)
"${cxx[@]}" -mwindows "$bench/empty_window.cpp" -o "$out/empty_window.exe"
"${cxx[@]}" "$bench/window_measure.cpp" -o "$out/window_measure.exe"

winpath() { printf 'Z:%s' "${1//\//\\}"; }

own_server=0
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="$bench/out/wineprefix-window"
  own_server=1
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 </dev/null &
xvfb_pid=$!
cleanup() {
  [ "$own_server" = 1 ] && { /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; }
  kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$display_file")"

if [ "$own_server" = 1 ]; then
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null &
  sleep 1
  [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1 </dev/null || true
fi

echo "== Window start-up: $runs runs each, alternating ($(basename "$setup") vs empty window)"
# One untimed round first: the first window of a Wine session starts its
# desktop process.
"$wine" "$out/window_measure.exe" 1 "$(winpath "$out/warmup.tsv")" \
  empty "\"$(winpath "$out/empty_window.exe")\"" setup "\"$(winpath "$setup")\"" ||
  { echo "window_start: the warm-up round failed" >&2; exit 1; }
"$wine" "$out/window_measure.exe" "$runs" "$(winpath "$out/times.tsv")" \
  setup "\"$(winpath "$setup")\"" empty "\"$(winpath "$out/empty_window.exe")\"" ||
  { echo "window_start: measuring failed" >&2; exit 1; }

python3 - "$out/times.tsv" "$out/results.md" "$(basename "$setup")" "$(stat -c %s "$setup")" <<'PY'
import statistics, sys
times, md, name, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
by = {}
for line in open(times, encoding="utf-16" if open(times, "rb").read(2) == b"\xff\xfe" else "utf-8"):
    parts = line.strip().split("\t")
    if len(parts) == 3:
        by.setdefault(parts[0], []).append(float(parts[2]))
setup, empty = by["setup"], by["empty"]
ratio_min = min(setup) / min(empty)
ratio_median = statistics.median(setup) / statistics.median(empty)
rows = [
    "| Start to visible window | min | median | ratio to the empty window (min / median) | runs |",
    "| --- | --- | --- | --- | --- |",
    f"| {name} ({size / 1048576:.1f} MiB), installer window | {min(setup) * 1000:.0f} ms | "
    f"{statistics.median(setup) * 1000:.0f} ms | {ratio_min:.2f}x / {ratio_median:.2f}x | {len(setup)} |",
    f"| empty Win32 window | {min(empty) * 1000:.0f} ms | {statistics.median(empty) * 1000:.0f} ms | "
    f"1.00x / 1.00x | {len(empty)} |",
    "",
    "| Target | Result | Measured |",
    "| --- | --- | --- |",
    f"| installer window visible <= 1.5x empty window | {'PASS' if ratio_min <= 1.5 else 'FAIL'} | "
    f"{ratio_min:.2f}x (min; median {ratio_median:.2f}x) |",
]
text = "\n".join(rows) + "\n"
print(text)
open(md, "w", encoding="utf-8").write(text)
PY
