# Every dependency comes from Debian packages. The portable build links them statically instead.
if(WEBINSTALLER_PORTABLE)
  include(${CMAKE_CURRENT_LIST_DIR}/PortableDependencies.cmake)
else()
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
  find_package(OpenSSL 3 REQUIRED)
  find_package(ZLIB REQUIRED)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
endif()

# Debian ships easylogging++ as a header and a source file: compile the source once, into a
# shared library so that every module of a process shares one logger registry (the portable
# program, one file, takes it in as a static one; its root's copy is found through the sysroot).
find_path(EASYLOGGINGPP_INCLUDE_DIR easylogging++.h REQUIRED)
if(WEBINSTALLER_PORTABLE)
  add_library(easyloggingpp STATIC ${EASYLOGGINGPP_INCLUDE_DIR}/easylogging++.cc)
else()
  add_library(easyloggingpp SHARED ${EASYLOGGINGPP_INCLUDE_DIR}/easylogging++.cc)
  set_target_properties(easyloggingpp PROPERTIES OUTPUT_NAME webinstaller-easylogging)
endif()
target_include_directories(easyloggingpp SYSTEM PUBLIC ${EASYLOGGINGPP_INCLUDE_DIR})
target_compile_definitions(easyloggingpp PUBLIC ELPP_THREAD_SAFE ELPP_NO_DEFAULT_LOG_FILE
                                                ELPP_DISABLE_DEFAULT_CRASH_HANDLING)
target_compile_options(easyloggingpp PRIVATE -w)
target_compile_definitions(easyloggingpp PRIVATE AUTO_INITIALIZE_EASYLOGGINGPP)
target_link_libraries(easyloggingpp PUBLIC Threads::Threads)

if(WEBINSTALLER_TESTS)
  find_package(GTest REQUIRED)
endif()
