# Embeds "#WIVERSION#major.minor.build.revision#" into an executable so that the file
# version probe can read it back from the file on disk (there are no version resources here).
set(WEBINSTALLER_FILE_VERSION "${PROJECT_VERSION}" CACHE STRING "version embedded in executables")
configure_file(${CMAKE_SOURCE_DIR}/cmake/version_marker.cpp.in
               ${CMAKE_BINARY_DIR}/generated/version_marker.cpp @ONLY)
function(webinstaller_add_version_marker target)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/version_marker.cpp)
endfunction()
