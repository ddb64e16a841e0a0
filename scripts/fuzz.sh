#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer (clang, ASan+UBSan) and runs each
# for NEXA_FUZZ_SECONDS (default 20) from its seed corpus and regression
# cases. New inputs go to a temporary folder; a crash fails the run and its
# input is left in that folder, to be kept under tests/fuzz/regressions.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${NEXA_FUZZ_SECONDS:-20}
# The sanitizer runtime of clang 14 can misread a dynamic TLS block of a
# loaded library as an old glibc's and crash its leak scan; not intercepting
# __tls_get_addr avoids that and leaves leak detection on.
export ASAN_OPTIONS="${ASAN_OPTIONS:-intercept_tls_get_addr=0}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=$(mktemp -d)
status=0
for binary in build/fuzz/bin/fuzz_*; do
  target=${binary##*/fuzz_}
  mkdir -p "$work/$target"
  echo "=== fuzz $target (${seconds}s)"
  inputs=("$work/$target")
  for folder in "tests/fuzz/corpus/$target" "tests/fuzz/regressions/$target"; do
    [ -d "$folder" ] && inputs+=("$folder")
  done
  if ! "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$target/" \
       "${inputs[@]}" >"$work/$target.log" 2>&1; then
    echo "fuzz target $target failed; its input and log are in $work"
    tail -n 40 "$work/$target.log"
    status=1
  else
    grep -E "^Done|stat::number_of_executed_units" "$work/$target.log" || true
  fi
done
[ "$status" -ne 0 ] || rm -rf "$work"
exit "$status"
