#!/usr/bin/env bash
# Builds the libraries the portable file links statically, from Debian 12 source packages at
# pinned versions, with clang against the Debian 11 root, into PREFIX: OpenSSL 3, libcurl,
# libzip, tinyxml2 and jsoncpp, of which Debian 11 has no usable static archive, and zlib and
# nghttp2, whose Debian archives are not position-independent (the program is). Runs once per
# pin set: PREFIX is kept.
#   build_libraries.sh ROOT SOURCES PREFIX
set -euo pipefail
root=$1 sources=$2 prefix=$3
jobs=$(nproc)
export CC="clang --target=x86_64-linux-gnu --sysroot=$root"
export CXX="clang++ --target=x86_64-linux-gnu --sysroot=$root"
export AR=ar RANLIB=ranlib
flags="-O2 -fPIC -ffunction-sections -fdata-sections"
export CFLAGS="$flags" CXXFLAGS="$flags"
export PKG_CONFIG_SYSROOT_DIR=
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$root/usr/lib/x86_64-linux-gnu/pkgconfig:$root/usr/share/pkgconfig"
build="$prefix.build"
mkdir -p "$prefix" "$build"

step() { echo "build_libraries: $1" >&2; }
done_mark() { [ -f "$prefix/.built-$1" ] && [ "$(cat "$prefix/.built-$1")" = "$(cat "$sources/$1/.version")" ]; }
mark() { cat "$sources/$1/.version" >"$prefix/.built-$1"; }

cmake_static() {  # name, cmake options...
  local name=$1; shift
  rm -rf "$build/$name"
  cmake -S "$sources/$name" -B "$build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER_TARGET=x86_64-linux-gnu \
    -DCMAKE_CXX_COMPILER_TARGET=x86_64-linux-gnu -DCMAKE_SYSROOT="$root" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_COMPILER_LAUNCHER= \
    "$@" >"$build/$name.log" 2>&1 &&
  cmake --build "$build/$name" -j "$jobs" >>"$build/$name.log" 2>&1 &&
  cmake --install "$build/$name" >>"$build/$name.log" 2>&1 || { tail -n 30 "$build/$name.log" >&2; exit 1; }
}

if ! done_mark zlib; then
  step "zlib $(cat "$sources/zlib/.version")"
  rm -rf "$build/zlib" && cp -a "$sources/zlib" "$build/zlib"
  (cd "$build/zlib" && ./configure --static --prefix="$prefix" --libdir="$prefix/lib" \
      >"$build/zlib.log" 2>&1 && make -j"$jobs" libz.a >>"$build/zlib.log" 2>&1 &&
    make install >>"$build/zlib.log" 2>&1) || { tail -n 30 "$build/zlib.log" >&2; exit 1; }
  mark zlib
fi

if ! done_mark openssl; then
  step "OpenSSL $(cat "$sources/openssl/.version")"
  rm -rf "$build/openssl" && cp -a "$sources/openssl" "$build/openssl"
  # Only what TLS clients, certificate chains, CMS/PKCS#7 signatures and digests need. No
  # configuration file is ever loaded (the machine's openssl.cnf, FIPS or crypto policy, cannot
  # stop the program), no engines or loadable modules; the assembly code paths stay in.
  (cd "$build/openssl" &&
    ./Configure linux-x86_64 --prefix="$prefix" --libdir=lib --openssldir=/etc/ssl \
      no-shared no-tests no-module no-legacy no-engine no-dso no-comp no-ssl3 no-dtls no-srp \
      no-idea no-mdc2 no-rc5 no-seed no-whirlpool no-sm2 no-sm3 no-sm4 no-aria no-camellia \
      no-weak-ssl-ciphers no-ec2m no-srtp no-ct no-ocsp no-siphash no-blake2 no-scrypt \
      no-rfc3779 no-ocb no-siv no-rc2 no-rc4 no-bf no-cast no-md4 no-rmd160 no-des \
      no-ui-console no-async $flags >"$build/openssl.log" 2>&1 &&
    make -j"$jobs" build_libs >>"$build/openssl.log" 2>&1 &&
    make install_dev >>"$build/openssl.log" 2>&1) || { tail -n 30 "$build/openssl.log" >&2; exit 1; }
  mark openssl
fi

if ! done_mark nghttp2; then
  step "nghttp2 $(cat "$sources/nghttp2/.version")"
  CC= CXX= cmake_static nghttp2 -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON \
    -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DENABLE_EXAMPLES=OFF -DENABLE_APP=OFF \
    -DENABLE_HPACK_TOOLS=OFF -DENABLE_PYTHON_BINDINGS=OFF
  mark nghttp2
fi

if ! done_mark curl; then
  step "curl $(cat "$sources/curl/.version")"
  rm -rf "$build/curl" && cp -a "$sources/curl" "$build/curl"
  # HTTP/1.1 and HTTP/2 over OpenSSL, proxies from the environment (HTTPS through CONNECT,
  # basic and digest proxy authentication) and gzip; nothing else.
  (cd "$build/curl" &&
    ./configure --host=x86_64-linux-gnu --prefix="$prefix" --disable-shared --enable-static \
      --with-openssl="$prefix" --with-nghttp2 --with-zlib --disable-openssl-auto-load-config \
      --without-ca-bundle --without-ca-path --without-ca-fallback \
      --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
      --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
      --disable-gopher --disable-mqtt --disable-manual --disable-docs --disable-ntlm \
      --disable-ntlm-wb --disable-kerberos-auth --disable-negotiate-auth --disable-aws \
      --disable-alt-svc --disable-hsts --disable-dateparse --disable-netrc --disable-progress-meter \
      --enable-threaded-resolver --without-libssh2 --without-libssh --without-libpsl \
      --without-brotli --without-zstd --without-librtmp --without-libidn2 --without-gssapi \
      --without-hyper --without-quiche --without-ngtcp2 --without-nghttp3 \
      >"$build/curl.log" 2>&1 &&
    make -j"$jobs" -C lib >>"$build/curl.log" 2>&1 &&
    make -C lib install >>"$build/curl.log" 2>&1 &&
    make -C include install >>"$build/curl.log" 2>&1 &&
    make install-pkgconfigDATA >>"$build/curl.log" 2>&1) || { tail -n 30 "$build/curl.log" >&2; exit 1; }
  mark curl
fi


if ! done_mark libzip; then
  step "libzip $(cat "$sources/libzip/.version")"
  # Reading the embedded skin archive needs deflate only: no encryption library, bzip2 or xz.
  CC= CXX= cmake_static libzip -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
  mark libzip
fi

if ! done_mark tinyxml2; then
  step "tinyxml2 $(cat "$sources/tinyxml2/.version")"
  CC= CXX= cmake_static tinyxml2 -Dtinyxml2_BUILD_TESTING=OFF -DBUILD_TESTING=OFF
  mark tinyxml2
fi

if ! done_mark libjsoncpp; then
  step "jsoncpp $(cat "$sources/libjsoncpp/.version")"
  CC= CXX= cmake_static libjsoncpp -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON -DJSONCPP_WITH_CMAKE_PACKAGE=OFF -DBUILD_STATIC_LIBS=ON \
    -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_EXAMPLE=OFF
  mark libjsoncpp
fi
rm -rf "$build"
