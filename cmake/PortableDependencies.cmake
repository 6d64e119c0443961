# The portable build's libraries: everything but the C library family is linked in statically.
# The targets carry the names the development build's find_package and pkg-config calls give,
# so that the subsystems link them the same way in both builds.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
enable_language(ASM)

set(prefix ${WEBINSTALLER_RELEASE_PREFIX})
set(root_libraries ${WEBINSTALLER_RELEASE_ROOT}/usr/lib/x86_64-linux-gnu)
# Imported static libraries with their dependencies, so that the link line orders them.
function(webinstaller_static_library name location)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${location}
                                           INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
                                           INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

webinstaller_static_library(ZLIB::ZLIB ${prefix}/lib/libz.a)
webinstaller_static_library(OpenSSL::Crypto ${prefix}/lib/libcrypto.a ${CMAKE_DL_LIBS} Threads::Threads)
webinstaller_static_library(OpenSSL::SSL ${prefix}/lib/libssl.a OpenSSL::Crypto)
webinstaller_static_library(webinstaller_nghttp2 ${prefix}/lib/libnghttp2.a)
webinstaller_static_library(PkgConfig::CURL ${prefix}/lib/libcurl.a OpenSSL::SSL
                            webinstaller_nghttp2 ZLIB::ZLIB Threads::Threads)
webinstaller_static_library(PkgConfig::TINYXML2 ${prefix}/lib/libtinyxml2.a)
webinstaller_static_library(PkgConfig::JSONCPP ${prefix}/lib/libjsoncpp.a)
webinstaller_static_library(PkgConfig::LIBZIP ${prefix}/lib/libzip.a ZLIB::ZLIB)
set_property(TARGET PkgConfig::CURL APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET PkgConfig::JSONCPP APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES
                                                       ${prefix}/include/json)

# The window code's calls into GTK and the libraries under it go through trampolines that the
# program fills when the window opens (platform::loadWindowLibraries).
set(WEBINSTALLER_WINDOW_LIBRARIES
    libgtk-3.so.0 libgdk-3.so.0 libatk-1.0.so.0 libpangocairo-1.0.so.0 libpangoft2-1.0.so.0
    libpango-1.0.so.0 libcairo-gobject.so.2 libcairo.so.2 libgdk_pixbuf-2.0.so.0
    libgio-2.0.so.0 libgobject-2.0.so.0 libglib-2.0.so.0 libfontconfig.so.1)
function(webinstaller_add_window_trampolines target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/window_trampolines)
  set(libraries)
  foreach(library ${WEBINSTALLER_WINDOW_LIBRARIES})
    list(APPEND libraries ${root_libraries}/${library})
  endforeach()
  set(objects $<TARGET_OBJECTS:webinstaller_uikit> $<TARGET_OBJECTS:webinstaller_program>
              $<TARGET_OBJECTS:webinstaller_ui>)
  add_custom_command(
    OUTPUT ${out}.S ${out}.cpp
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/release/window_trampolines.py
            --asm ${out}.S --table ${out}.cpp --libraries ${libraries} --objects ${objects}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/release/window_trampolines.py ${objects}
    COMMENT "Window library trampolines"
    COMMAND_EXPAND_LISTS VERBATIM)
  target_sources(${target} PRIVATE ${out}.S ${out}.cpp)
  set_source_files_properties(${out}.S ${out}.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
