#!/usr/bin/env bash
# Builds the libFuzzer targets natively (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time: first over
# the kept regression cases, then fuzzing from the seed corpus (made from
# the project's own containers and archives) plus what earlier runs in this
# build folder found. Fails on any finding; the input that caused it is
# left in <build>/findings/<target>/.
#
# Usage: tools/fuzz.sh [seconds per target]   (default: FUZZ_SECONDS or 30)
# Allocations are capped (-malloc_limit_mb): a size field that drives one
# beyond the cap is a finding, whatever the field claims.
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_TARGETS (default
# "payload rbz").
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-${FUZZ_SECONDS:-30}}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
targets=(${FUZZ_TARGETS:-payload rbz})

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTIRO_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null
python3 fuzz/make_seeds.py "$root" "$build/seeds"

# Stack traces name files and lines; a leak is a finding too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
status=0
for target in "${targets[@]}"; do
  fuzzer="$build/fuzz_$target"
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  regressions=(fuzz/regressions/"$target"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== fuzz_$target: ${#regressions[@]} regression case(s)"
    "$fuzzer" -runs=1 -malloc_limit_mb=160 "${regressions[@]}" >"$build/regressions_$target.log" 2>&1 || {
      tail -n 40 "$build/regressions_$target.log"; status=1; continue; }
  fi
  echo "== fuzz_$target: ${seconds} s"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=160 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$build/seeds/$target" \
      >"$build/fuzz_$target.log" 2>&1; then
    tail -n 60 "$build/fuzz_$target.log"
    echo "fuzz_$target found a problem; the input is in $findings/." \
         "Keep it as a regression case in fuzz/regressions/$target/ once it is fixed."
    status=1
    continue
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/fuzz_$target.log" |
    sed "s/^/   /"
done
exit "$status"
