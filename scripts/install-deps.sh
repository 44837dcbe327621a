#!/bin/sh
# Installs the Debian packages that Tessaline needs: the run-time list (what the
# plug-in and its program use when they run) and the build-and-test list (what
# building, the tests and the fuzzing need on top). Idempotent: does nothing when
# every package is present; runs apt-get only as root.
#   scripts/install-deps.sh              both lists
#   scripts/install-deps.sh --run-time   the run-time list only
set -eu

# Run time. The shared libraries are the ones the binaries link; the programs are
# the ones the plug-in runs: zenity (open panel), xdg-utils and file (xdg-open
# cannot tell a document's type without file), libglib2.0-bin (gio open) with
# shared-mime-info (gio's table of document types).
run_time="libc6 libstdc++6 libgcc-s1 libmount1 libarchive13 libsodium23 libssl3 zlib1g libedit2
  zenity xdg-utils file libglib2.0-bin shared-mime-info"

# Build and test. Compilers and build tools (clang and its run-time libraries
# for the fuzzers), the -dev packages, GoogleTest, a virtual display with a
# driver and a clipboard tool for the dialog tests, the archive tools the
# interoperability tests compare with, setpriv (util-linux) for the
# unprivileged cases, time for the benchmarks, dpkg-dev for the package's
# dependencies (dpkg-shlibdeps), man-db to check the man page, and clang-format
# with clang-tidy for the style check.
build_and_test="build-essential cmake pkg-config ninja-build clang libclang-rt-14-dev dpkg-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libarchive-dev libsodium-dev libssl-dev libmount-dev zlib1g-dev libedit-dev
  xvfb xdotool xclip
  age 7zip unzip zip libarchive-tools
  util-linux time man-db"

case "${1:-}" in
--run-time) packages=$run_time ;;
"") packages="$run_time $build_and_test" ;;
*)
    echo "usage: scripts/install-deps.sh [--run-time]" >&2
    exit 2
    ;;
esac

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi
if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages:$missing" >&2
    echo "install-deps: run this script as root to install them" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
