#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Idempotent: does nothing (and says nothing) when everything is present.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config ccache clang libclang-rt-14-dev clang-format python3
  # libraries the program links
  libcurl4-openssl-dev libssl-dev libtinyxml2-dev libjsoncpp-dev libeasyloggingpp-dev
  zlib1g-dev libzip-dev
  # window toolkit
  libgtk-3-dev libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev
  # fonts that draw all twenty interface languages
  fonts-dejavu-core fonts-wqy-microhei fonts-tlwg-loma-otf fonts-lohit-deva fonts-noto-cjk
  # tests
  libgtest-dev libgmock-dev libcpp-httplib-dev openssl osslsigncode binutils-mingw-w64-x86-64
  gcc-mingw-w64-x86-64 xvfb xauth xdotool tinyproxy
  # the proxy suite: an authenticating proxy, its password file, and PAC evaluation at run time
  squid apache2-utils libproxy1v5 libproxy1-plugin-webkit
  # accessibility suite: the at-spi registry and its bus, read from Python
  at-spi2-core python3-pyatspi dbus
  # screen reader suite: Orca speaking through speech-dispatcher, under a window manager
  orca speech-dispatcher speech-dispatcher-espeak-ng dbus-x11 openbox
  # benchmarks: the window's first paint read back from X
  python3-xlib
  # the wayland suite: a headless compositor, its screenshots and keys; desktop notifications
  sway grim wtype libnotify-bin
  # the demo vendor (server, installer packing)
  tar gzip coreutils
  # the portable release build and its tests (Debian roots, Debian source packages)
  debootstrap dpkg-dev curl binutils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
