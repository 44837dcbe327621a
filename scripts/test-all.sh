#!/bin/sh
# Builds and runs the whole suite three times: the default release, the same
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the earlier release
# 5.0.2.0 (whose differences the suite checks).
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

for preset in dev asan release-5020; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset "$preset" -j "$jobs"
done
