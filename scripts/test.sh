#!/usr/bin/env bash
# Installs what is missing, then builds and runs the test suite three times:
# plainly (g++), under AddressSanitizer + UndefinedBehaviorSanitizer (clang),
# and the threaded tests under ThreadSanitizer (g++); then runs each fuzz
# target for a bounded time. Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
for preset in default sanitize tsan; do
  echo "=== ${preset} ==="
  cmake --preset "$preset" >/dev/null
  target=all
  [ "$preset" = tsan ] && target=nexa_thread_tests
  cmake --build --preset "$preset" -j "$jobs" --target "$target"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== fuzz ==="
bash scripts/fuzz.sh
