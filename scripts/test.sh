#!/usr/bin/env bash
# Installs what is missing, then builds and runs the test suite three times:
# plainly (g++), under AddressSanitizer + UndefinedBehaviorSanitizer (clang),
# and the threaded tests under ThreadSanitizer (g++); then builds the
# optimised benchmarks (not run) and runs each fuzz target for a bounded
# time. Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# A compiler cache keyed on paths relative to the checkout, so another clone
# of the same sources (CI's) finds what this one compiled.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi

# The sanitize preset's tests run with intercept_tls_get_addr=0: clang 14's
# runtime can misread a loaded library's dynamic TLS block as an old glibc's
# and crash the leak scan at exit; leak detection itself stays on.
jobs=$(nproc)
for preset in default sanitize tsan; do
  echo "=== ${preset} ==="
  cmake --preset "$preset" >/dev/null
  target=all
  [ "$preset" = tsan ] && target=nexa_thread_tests
  cmake --build --preset "$preset" -j "$jobs" --target "$target"
  ctest --preset "$preset" -j "$jobs"
done

# Every class's answers against the schema: on the demo host every declared
# property must be produced, on the example hosts nothing may be undeclared.
echo "=== schema ==="
build/default/bin/nexa-cim check-schema --strict 2>/dev/null
for host in examples/*.json; do
  echo "--- $host"
  build/default/bin/nexa-cim --host "$host" check-schema 2>/dev/null
done
# This machine, read as a Linux host: whatever it has answers without error.
echo "--- linux"
build/default/bin/nexa-cim --host linux check-schema 2>/dev/null

# The optimised build the benchmarks use, built only: g++ at -O3 warns
# where the tests' builds do not.
echo "=== bench (build only) ==="
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"

echo "=== fuzz ==="
bash scripts/fuzz.sh
