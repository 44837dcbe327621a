#!/bin/sh
# Installs the Debian packages that Tessaline needs, in three sizes:
#   scripts/install-deps.sh --run-time   what the plug-in and its program use when they run
#   scripts/install-deps.sh --build      that, and what building them needs on top
#   scripts/install-deps.sh              all that, and what every test, the package check,
#                                        the fuzzing and the benchmarks need
# Idempotent: does nothing when every package of the list is present; runs
# apt-get only as root, and never installs a package's recommendations.
set -eu

# Run time: the shared libraries the binaries link. The desktop programs are
# not here: the package only recommends them, and without them the open panel
# and the opening of documents answer their error with what to install.
run_time="libc6 libstdc++6 libgcc-s1 libmount1 libarchive13 libssl3 zlib1g libdeflate0 libedit2"

# Building: the compiler, CMake and Ninja (the presets' generator), pkg-config and the -dev packages of those
# libraries.
build="build-essential cmake ninja-build pkg-config libarchive-dev libssl-dev libmount-dev zlib1g-dev libdeflate-dev libedit-dev"

# Every test on top:
# - GoogleTest; clang and its run-time libraries for the fuzzers; clang-format
#   with clang-tidy for the style check;
# - the desktop programs the plug-in runs, which the package recommends: zenity
#   (open panel), xdg-utils with file (xdg-open cannot tell a document's type
#   without file), libglib2.0-bin (gio open) with shared-mime-info (gio's table
#   of document types); and for their tests a virtual display, a driver of
#   its windows and a clipboard tool;
# - the archive tools the interoperability tests and the benchmarks compare
#   with (pigz for the benchmarks only);
# - the file systems of the file-system test matrix (XFS, Btrfs, exFAT through
#   FUSE and the kernel, NTFS through FUSE, bind mounts of bindfs, FUSE 3) and
#   strace to see the system calls made on them;
# - setpriv (util-linux) for the unprivileged cases, time for the benchmarks'
#   peak memory, man-db to check the man page;
# - for the Debian package: dpkg-dev (dpkg-shlibdeps, for its dependencies),
#   file (CPack's look at the binaries) and lintian (its check).
every_test="libgtest-dev libgmock-dev clang libclang-rt-14-dev clang-format clang-tidy
  zenity xdg-utils file libglib2.0-bin shared-mime-info xvfb xdotool xclip
  age 7zip unzip zip libarchive-tools pigz
  xfsprogs btrfs-progs exfat-fuse exfatprogs ntfs-3g bindfs fuse3 strace
  util-linux time man-db
  dpkg-dev lintian"

case "${1:-}" in
--run-time) packages=$run_time ;;
--build) packages="$run_time $build" ;;
"") packages="$run_time $build $every_test" ;;
*)
    echo "usage: scripts/install-deps.sh [--run-time | --build]" >&2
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
