#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing
# Pixharbor need, and only those that are missing.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --test   also everything the test suite uses,
#                                    and the locales its window tests start
#                                    the program in
set -euo pipefail

build_pkgs=(
  build-essential cmake ninja-build pkg-config
  libgtkmm-3.0-dev libcurl4-openssl-dev
  libidn2-dev             # international host names, made ASCII as libcurl makes them
  libjpeg62-turbo-dev     # the picture test decodes JPEG files with libjpeg
  librsvg2-bin            # renders the SVG artwork at build time
  librsvg2-common         # gdk-pixbuf's SVG loader: the pictures at other sizes
  glib-networking libproxy1v5  # GIO's proxy resolvers: the desktop's proxy settings
  gettext                 # xgettext: the template of the program's texts for translators (pixharbor-pot)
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
  libglib2.0-bin          # gdbus: calls on the program's session bus interface
  weston                  # the accessibility test on Wayland
  tinyproxy               # the requests through a real proxy
  glib-networking-services  # glib-pacrunner: GNOME's automatic proxy configuration in the proxy tests
  libglib2.0-bin          # gio open: the words the open-folder button's mark must match
  desktop-file-utils appstream dpkg-dev file fakeroot
  man-db                  # the manual page as man shows it, with the formatter's warnings
  locales                 # localedef and the locale sources: the window under other locales
  clang-format-14         # the test that every source file is formatted as .clang-format says
  python3-clang-14        # libclang's Python bindings: the test of the length of every function
)
# The locales the window tests start the program in (see test_locales
# below): decimal commas, dotted and dotless i, another script.
test_locales=(de_DE fr_FR ru_RU tr_TR ja_JP)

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
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Each test locale in UTF-8, generated only when `locale -a` does not list
# it yet (it lists "de_DE.utf8"), so a second call does nothing.
if [[ "${1:-}" == "--test" ]]; then
  have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8$/utf8/')
  for l in "${test_locales[@]}"; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$l.utf8")
    if ! grep -qxF "$lower" <<<"$have"; then
      echo "Generating the locale $l.UTF-8"
      "${sudo[@]}" localedef -i "$l" -f UTF-8 "$l.UTF-8"
    fi
  done
fi
