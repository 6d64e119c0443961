#!/usr/bin/env bash
# The release build: the one file users download, dist/webinstaller, and its checksum.
# It needs only the C library family at load time (glibc 2.31 or newer: Debian 11 and every
# later major distribution); everything else is linked in, and GTK is opened only when the window
# opens. Built with clang against a Debian 11 root made by debootstrap; the libraries Debian 11
# has no usable static archive of are built once from Debian 12 source packages. Both are kept in
# a cache folder outside the clone (WEBINSTALLER_RELEASE_CACHE, default
# /var/cache/webinstaller-release, or ~/.cache/webinstaller-release for a user) and reused.
# Nothing is fetched from anywhere but the Debian archive apt already uses.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/bootstrap.sh

if [ "$(id -u)" -eq 0 ]; then
  cache=${WEBINSTALLER_RELEASE_CACHE:-/var/cache/webinstaller-release}
  as_root=()
else
  # debootstrap and chroot need root.
  cache=${WEBINSTALLER_RELEASE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/webinstaller-release}
  as_root=(sudo -E)
fi
mkdir -p "$cache"

# The build root: Debian 11's C library, GCC 10's C++ library, the headers of GTK and
# easylogging++'s source.
root="$cache/roots/build-bullseye"
"${as_root[@]}" bash tools/release/debian_root.sh "$root" bullseye \
  libc6-dev libstdc++-10-dev libgcc-10-dev libgtk-3-dev libeasyloggingpp-dev

# Pinned Debian 12 source packages, built once per pin set.
pins=(zlib=1:1.2.13.dfsg-1 nghttp2=1.52.0-1+deb12u3 openssl=3.0.20-1~deb12u2
      curl=7.88.1-10+deb12u15 libzip=1.7.3-1 tinyxml2=9.0.0+dfsg-3.1 libjsoncpp=1.9.5-4)
key=$(printf '%s\n' "${pins[@]}" "$(sha256sum tools/release/build_libraries.sh)" \
      "$(clang --version | head -n 1)" | sha256sum | cut -c1-12)
prefix="$cache/libraries-$key"
if [ ! -f "$prefix/.complete" ]; then
  bash tools/release/apt_source.sh "$cache" "$cache/sources" "${pins[@]}"
  bash tools/release/build_libraries.sh "$root" "$cache/sources" "$prefix"
  touch "$prefix/.complete"
fi

export WEBINSTALLER_RELEASE_ROOT=$root WEBINSTALLER_RELEASE_PREFIX=$prefix
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/PortableToolchain.cmake" -DWEBINSTALLER_PORTABLE=ON \
  -DWEBINSTALLER_TESTS=OFF -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build build-release -j "$(nproc)" --target webinstaller webinstaller-fetch

mkdir -p dist
strip --strip-all -o dist/webinstaller.new build-release/bin/webinstaller
bash tools/release/check_dependencies.sh dist/webinstaller.new
mv dist/webinstaller.new dist/webinstaller
(cd dist && sha256sum webinstaller >webinstaller.sha256)
size=$(stat -c %s dist/webinstaller)
echo "release: dist/webinstaller, $size bytes ($(awk "BEGIN {printf \"%.2f\", $size / 1048576}") MiB), in $((SECONDS - started)) s"
if [ "$size" -gt $((6 * 1024 * 1024)) ]; then
  echo "release: dist/webinstaller is larger than 6 MiB" >&2
  exit 1
fi
