# Plays one example movie as a ctest test (see examples/CMakeLists.txt):
#   cmake -DQVMASM=... -DHEADLESS=... -DIMAGES=... -DSOURCE=examples/NAME -DNAME=NAME -DOUT=DIR -P RunExample.cmake
# makes the example pictures in DIR, assembles NAME.qasm there, plays it from there with vexil-headless --trace --png (and the arguments of
# NAME.args when there is one) and compares the trace with NAME.trace and the picture with
# NAME.png. With the environment variable VX_UPDATE_EXAMPLES set, the outputs become the
# new expected files instead.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY "${OUT}")
set(movie "${OUT}/${NAME}.qvm")
set(trace "${OUT}/${NAME}.trace")
set(picture "${OUT}/${NAME}.png")
file(REMOVE "${movie}" "${trace}" "${picture}")

execute_process(COMMAND "${IMAGES}" "${OUT}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NAME}: make_example_images failed (${rc}):\n${err}")
endif()
execute_process(COMMAND "${QVMASM}" "${SOURCE}/${NAME}.qasm" "${movie}"
                WORKING_DIRECTORY "${OUT}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NAME}: qvmasm failed (${rc}):\n${err}")
endif()

set(args)
if(EXISTS "${SOURCE}/${NAME}.args")
  file(STRINGS "${SOURCE}/${NAME}.args" lines)
  foreach(line IN LISTS lines)
    separate_arguments(words UNIX_COMMAND "${line}")
    list(APPEND args ${words})
  endforeach()
endif()
execute_process(COMMAND "${HEADLESS}" --trace ${args} --png "${picture}" "${movie}"
                WORKING_DIRECTORY "${OUT}" OUTPUT_FILE "${trace}" ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NAME}: vexil-headless ${args} exited with ${rc}:\n${err}")
endif()
if(err)
  message(STATUS "${NAME}: vexil-headless said:\n${err}")
endif()

if(DEFINED ENV{VX_UPDATE_EXAMPLES})
  file(COPY_FILE "${trace}" "${SOURCE}/${NAME}.trace")
  file(COPY_FILE "${picture}" "${SOURCE}/${NAME}.png")
  message(STATUS "${NAME}: expected trace and picture written to ${SOURCE}")
  return()
endif()

# Compares an expected file of the example with what was played; "failed" is set when it
# is missing or differs. For the trace the difference is printed.
function(compare_output suffix what)
  set(expected "${SOURCE}/${NAME}.${suffix}")
  set(played "${OUT}/${NAME}.${suffix}")
  if(NOT EXISTS "${expected}")
    message(SEND_ERROR "${NAME}: no expected ${what} ${NAME}.${suffix} (make it with VX_UPDATE_EXAMPLES=1)")
    set(failed TRUE PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${expected}" "${played}" RESULT_VARIABLE same)
  if(same EQUAL 0)
    return()
  endif()
  set(diff)
  if(suffix STREQUAL "trace")
    execute_process(COMMAND diff -u "${expected}" "${played}" OUTPUT_VARIABLE diff)
  endif()
  message(SEND_ERROR "${NAME}: the ${what} differs from ${NAME}.${suffix}; the played one is ${played}\n${diff}")
  set(failed TRUE PARENT_SCOPE)
endfunction()

set(failed FALSE)
compare_output(trace "trace")
compare_output(png "picture after the last frame")
if(failed)
  message(FATAL_ERROR "${NAME}: see above; if the change is meant, run the test with VX_UPDATE_EXAMPLES=1 "
                      "and review the new files")
endif()
