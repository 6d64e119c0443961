# One-file programs: an executable gets static copies of the project's own libraries, made
# from the same object files (nothing is compiled twice), so it runs from any folder on a
# machine that has the system libraries. The shared libraries stay for the tools, the tests
# and the exported telemetry library.

# Maps one link item: a library built by this project becomes its static copy.
function(_webinstaller_one_file_item item out)
  set(result ${item})
  if(TARGET ${item})
    get_target_property(imported ${item} IMPORTED)
    get_target_property(type ${item} TYPE)
    if(NOT imported AND type MATCHES "^(SHARED|STATIC)_LIBRARY$")
      _webinstaller_static_copy(${item} result)
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(_webinstaller_one_file_items items out)
  set(result)
  foreach(item IN LISTS items)
    # Entries added from other directories come wrapped in "::@(...)" markers.
    if(item MATCHES "^::@")
      continue()
    endif()
    _webinstaller_one_file_item(${item} mapped)
    list(APPEND result ${mapped})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(_webinstaller_static_copy library out)
  set(copy ${library}_onefile)
  if(NOT TARGET ${copy})
    add_library(${copy} STATIC $<TARGET_OBJECTS:${library}>)
    set_target_properties(${copy} PROPERTIES LINKER_LANGUAGE CXX)
    foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
                     INTERFACE_COMPILE_OPTIONS INTERFACE_SYSTEM_INCLUDE_DIRECTORIES)
      get_target_property(value ${library} ${property})
      if(value)
        set_property(TARGET ${copy} PROPERTY ${property} "${value}")
      endif()
    endforeach()
    # Everything the original links (private parts included) is needed by whoever links the
    # archive.
    get_target_property(items ${library} LINK_LIBRARIES)
    if(items)
      _webinstaller_one_file_items("${items}" mapped)
      target_link_libraries(${copy} PUBLIC ${mapped})
    endif()
  endif()
  set(${out} ${copy} PARENT_SCOPE)
endfunction()

# Call after every library target exists.
function(webinstaller_make_one_file target)
  get_target_property(items ${target} LINK_LIBRARIES)
  _webinstaller_one_file_items("${items}" mapped)
  set_property(TARGET ${target} PROPERTY LINK_LIBRARIES ${mapped})
endfunction()
