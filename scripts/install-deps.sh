#!/bin/sh
# Installs the Debian packages that building and testing Tessaline need.
# Idempotent: does nothing when every package is present; runs apt-get only as root.
set -eu

packages="build-essential cmake pkg-config libgtest-dev libgmock-dev
  libarchive-dev libsodium-dev libmount-dev zlib1g-dev
  age 7zip unzip zip libarchive-tools
  xvfb xdotool xclip zenity xdg-utils libglib2.0-bin shared-mime-info
  util-linux
  clang libclang-rt-14-dev"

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
