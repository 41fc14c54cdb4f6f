#!/usr/bin/env bash
# Installs, from Debian's repositories, every package the build, the program
# and the tests need. Quick when everything is already there.
set -euo pipefail

packages=(
  # build, and the formatting check
  cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev libcurl4-openssl-dev
  # the history of the measurements, and the sqlite3 shell its tests check it with
  libsqlite3-dev sqlite3
  # the history window's plots (Qt Charts' CMake files need Qt OpenGL's)
  qt6-charts-dev libqt6opengl6-dev
  # libcurl itself: not linked, the FTP layer opens libcurl.so.4 at its first transfer
  libcurl4
  clang-format
  # faster builds: objects cached between builds and checkouts, a faster linker
  ccache lld
  # the sanitizers' tree, built with clang; its runtimes are only recommended
  # by clang, and recommended packages are not installed here
  clang libclang-rt-14-dev
  # running the program without a display, and the tests' own network hosts
  xvfb xauth iproute2 iputils-ping procps
  # what the wire carried, beside what the program measured, in the ping tests
  tcpdump
  # the router that masquerades in the test of transfers behind NAT
  nftables
  # setcap, for the test of the program given CAP_NET_RAW
  libcap2-bin
  # the bus daemon of the test of the desktop notifications
  dbus-daemon
  # the FTP server of the transfer tests, and curl for the transfer benchmark
  python3-pyftpdlib curl
  # a standard FTP server of Debian's, which overwrites nothing, for the tests
  # of uploads in a row (started by the test itself, never as a service)
  proftpd-basic
  # the certificates of the HTTPS test servers
  openssl
  # fonts with the widths of those the windows were drawn for (Arial, Verdana, MS Sans Serif)
  fonts-liberation fonts-dejavu-core
  # the install tree's checks and the Debian package
  desktop-file-utils appstream dpkg-dev lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}. Run this script as root (or with sudo) to install them." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
