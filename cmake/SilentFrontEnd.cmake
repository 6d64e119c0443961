# The silent front end of the installer (src/app/silent_*): the start-up, checks and install
# worker without a window. A library of its own so that the program and its end-to-end test
# host share it; the program's entry dispatches --silent to it.
add_library(webinstaller_silent STATIC
  ${CMAKE_SOURCE_DIR}/src/app/silent_install.cpp
  ${CMAKE_SOURCE_DIR}/src/app/silent_language.cpp
  ${CMAKE_SOURCE_DIR}/src/app/silent_messages.cpp
  ${CMAKE_SOURCE_DIR}/src/app/silent_progress.cpp
  ${CMAKE_SOURCE_DIR}/src/app/silent_view.cpp)
target_include_directories(webinstaller_silent PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(webinstaller_silent
  PUBLIC webinstaller_program webinstaller_install webinstaller_download webinstaller_telemetry
         webinstaller_config webinstaller_log webinstaller_platform)
if(TARGET webinstaller)
  # As objects, like the other project libraries: the program links no library of the project.
  target_sources(webinstaller PRIVATE $<TARGET_OBJECTS:webinstaller_silent>)
  add_dependencies(webinstaller webinstaller_silent)
endif()
