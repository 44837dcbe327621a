#!/bin/sh
# Builds and runs the whole suite twice, the default release as it is and under
# AddressSanitizer and UndefinedBehaviorSanitizer; then builds the earlier
# release 5.0.2.0 and runs the tests on which the two releases differ; last,
# builds the fuzz targets with clang and runs each for FUZZ_SECONDS (20).
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for preset in dev asan; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests"
  ctest --preset "$preset" -j "$jobs"
done

# The releases differ in the version texts, the function table, the log and the
# archive bridge's step lines and system-log line.
differing="frame_test errors_test cli_test log_test log_unit_test archive_test archive_release_test"
echo "=== release-5020: configure and build"
cmake --preset release-5020 >/dev/null
# shellcheck disable=SC2086
cmake --build --preset release-5020 -j "$jobs" --target TessalinePlugin tessaline bundle_resources $differing
echo "=== release-5020: tests"
ctest --preset release-5020 -j "$jobs" -L "^($(echo $differing | tr ' ' '|'))\$"

# The fuzz targets, from their seed corpora, for a bounded time each.
scripts/fuzz.sh
