# The portable build: clang against a Debian 11 root (the oldest C library the file supports) as
# sysroot, and the static libraries tools/release/build_libraries.sh made from Debian sources.
# scripts/release.sh passes both folders in the environment, so that CMake's compiler checks
# (which read this file again) see them too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(WEBINSTALLER_RELEASE_ROOT $ENV{WEBINSTALLER_RELEASE_ROOT})
set(WEBINSTALLER_RELEASE_PREFIX $ENV{WEBINSTALLER_RELEASE_PREFIX})
if(NOT WEBINSTALLER_RELEASE_ROOT OR NOT WEBINSTALLER_RELEASE_PREFIX)
  message(FATAL_ERROR "WEBINSTALLER_RELEASE_ROOT and WEBINSTALLER_RELEASE_PREFIX must be set")
endif()
set(CMAKE_SYSROOT ${WEBINSTALLER_RELEASE_ROOT})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${WEBINSTALLER_RELEASE_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${WEBINSTALLER_RELEASE_ROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${WEBINSTALLER_RELEASE_ROOT}/usr/lib/x86_64-linux-gnu/pkgconfig:${WEBINSTALLER_RELEASE_ROOT}/usr/share/pkgconfig")
