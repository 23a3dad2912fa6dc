#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing
# Pixharbor need, and only those that are missing.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --test   also everything the test suite uses
set -euo pipefail

build_pkgs=(
  build-essential cmake ninja-build pkg-config
  libgtkmm-3.0-dev libcurl4-openssl-dev
  libjpeg62-turbo-dev     # the picture test decodes JPEG files with libjpeg
  librsvg2-bin            # renders the SVG artwork at build time
  librsvg2-common         # gdk-pixbuf's SVG loader: the pictures at other sizes
  glib-networking libproxy1v5  # GIO's proxy resolvers: the desktop's proxy settings
)
test_pkgs=(
  googletest libgtest-dev libgmock-dev
  xvfb xauth xdotool x11-utils imagemagick
  libcpp-httplib-dev openssl python3
  zlib1g-dev libbrotli-dev libzstd-dev  # the tests answer in each content coding
  clang-14 libclang-rt-14-dev
  nginx-light
  wget curl aria2         # the benchmarks compare with wget -i, curl and aria2c
  exfat-fuse exfatprogs ntfs-3g  # downloads onto exFAT and NTFS images mounted through FUSE
  python3-fuse            # a network share that stops answering, as a test's own FUSE file system
  dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  weston                  # the accessibility test on Wayland
  tinyproxy               # the requests through a real proxy
  desktop-file-utils appstream dpkg-dev file fakeroot
  man-db                  # the manual page as man shows it, with the formatter's warnings
)

pkgs=("${build_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then
  pkgs+=("${test_pkgs[@]}")
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
