# Draws the pictures and packs the skin again from scratch, and compares the result with the
# archive of the build byte for byte: the archive depends on its sources only, never on the
# time or order of the build.
foreach(var PYTHON SOURCE_DIR BUILT_ZIP WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
# A folder of this run's own below WORK_DIR: two test runs of one build tree may check at once.
string(RANDOM LENGTH 12 run)
set(WORK_DIR ${WORK_DIR}/${run})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tools/skin_pictures.py ${WORK_DIR}/pictures
                RESULT_VARIABLE drawn)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "drawing the pictures failed")
endif()
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tools/pack_skin.py ${WORK_DIR}/skin.zip
                        ${SOURCE_DIR}/skin ${WORK_DIR}/pictures
                RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "packing the skin failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/skin.zip ${BUILT_ZIP}
                RESULT_VARIABLE different)
if(NOT different EQUAL 0)
  message(FATAL_ERROR "the repacked skin differs from ${BUILT_ZIP}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
