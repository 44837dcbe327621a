#!/bin/sh
# Builds and runs the whole suite twice, the default release as it is (GCC) and
# under AddressSanitizer and UndefinedBehaviorSanitizer (clang); then builds the earlier
# release 5.0.2.0 and runs the tests on which the two releases differ; last,
# builds the fuzz targets with clang and runs each from its seeds (FUZZ_SECONDS,
# by default scaled to the processors: see scripts/fuzz.sh).
# Between them, the style check, and the Debian package of the default build is
# made, checked with lintian, installed, tried and removed.
#
# The sanitizer run leaves out one thing the default run has: the system-call
# sweeps under the FUSE and overlay profiles of the table (the plug-in's and the
# helper's). What those add is the fallback paths' answers to each failed call,
# which the default run checks; the sanitizers watch the same fault paths in the
# sweep as this machine's file systems answer, and the fallbacks' code in the
# file-system matrix on real mounts, which both runs have.
# Each stage ends with its time ("took N s").
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# Twice as many tests as processors at once, and four more: much of a test's
# time is spent waiting for the programs it starts and for the disk (each
# commit is flushed), not computing; on 2 processors 8 at once still gain on 4.
tests=$((jobs * 2 + 4))
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
profileSweeps='^(Operations/SystemCallSweep|Verbs/HelperSweep)\..*/.*As(Fuse|Overlay)$'

started=$(date +%s)
took() {
  now=$(date +%s)
  echo "=== $1: took $((now - started)) s"
  started=$now
}

for preset in dev asan; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  took "$preset build"
  echo "=== $preset: tests"
  if [ "$preset" = asan ]; then
    ctest --preset "$preset" -j "$tests" -E "$profileSweeps"
  else
    ctest --preset "$preset" -j "$tests"
  fi
  took "$preset tests"
done

# Formatting of every C++ file, and clang-tidy on those the change touched
# (through the dev build's compile commands; see the script for which). The
# test programs' precompiled header is gcc's, which clang cannot read: clang-tidy
# is given the same commands without it (each source includes what it uses).
scripts/check-style.sh build
took "style"

# The Debian package of the dev build: lintian --pedantic finds no error, no
# warning and no missing hardening in it; then it is installed on this machine
# with apt, the tour run from the installed copy (its own bundle, no display),
# and removed.
echo "=== package: build, lintian, install, tour, remove"
log=build/package.log
rm -f build/package/tessaline_*.deb
(cd build && cpack -G DEB) >"$log" 2>&1 || { cat "$log"; exit 1; }
deb=$(ls build/package/tessaline_*.deb)
# Information tags too, for the hardening ones; lintian complains of root itself.
lintian --pedantic --info "$deb" 2>&1 | grep -v '^running with root privileges' >build/lintian.log || true
if grep -E '^(E|W):|hardening-' build/lintian.log; then
  echo "package: lintian finds the faults above in $deb (all it said: build/lintian.log)" >&2
  exit 1
fi
echo "package: lintian --pedantic: no error, no warning, no missing hardening"
if [ "$(id -u)" != 0 ]; then
  echo "skipped: installing the package needs root"
elif dpkg-query -W -f='${Status}' tessaline 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: a tessaline package is installed already; it is left as it is"
else
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >>"$log" 2>&1 ||
    { cat "$log"; exit 1; }
  status=0
  env -u TESSALINE_BUNDLE DISPLAY= WAYLAND_DISPLAY= /usr/bin/tessaline tour >>"$log" 2>&1 || status=$?
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge tessaline >>"$log" 2>&1 || status=$?
  if [ "$status" != 0 ] || ! grep -q '^  Tessaline ' "$log" || ! grep -q '^Tour done: ' "$log" ||
    [ -e /usr/bin/tessaline ]; then
    cat "$log"
    echo "package: the installed tour failed, or the package did not go (status $status)" >&2
    exit 1
  fi
  echo "package: $deb installed, toured and removed"
fi
took "package"

# The releases differ in the version texts, the function table, the log and the
# archive bridge's step lines and system-log line.
differing="frame_test errors_test cli_test log_test log_unit_test archive_test archive_release_test"
echo "=== release-5020: configure and build"
cmake --preset release-5020 >/dev/null
# shellcheck disable=SC2086
cmake --build --preset release-5020 -j "$jobs" --target TessalinePlugin tessaline bundle_resources $differing
took "release-5020 build"
echo "=== release-5020: tests"
ctest --preset release-5020 -j "$tests" -L "^($(echo "$differing" | tr ' ' '|'))\$"
took "release-5020 tests"

# The fuzz targets, from their seed corpora, for a bounded time each.
scripts/fuzz.sh
took "fuzz"
