# Plays one example movie as a ctest test (see examples/CMakeLists.txt):
#   cmake -DQVMASM=... -DHEADLESS=... -DIMAGES=... -DSOURCE=examples/NAME -DNAME=NAME -DOUT=DIR -P RunExample.cmake
# makes the example pictures in DIR, assembles NAME.qasm there, plays it from there with vexil-headless --trace --png (and the arguments of
# NAME.args when there is one) and compares the trace with NAME.trace and the picture with
# NAME.png (with the input of NAME.input when there is one). With the environment variable VX_UPDATE_EXAMPLES set, the outputs become the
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
# What the movie loads from beside it: data files are copied, other movies assembled.
file(GLOB extras "${SOURCE}/*.xml" "${SOURCE}/*.txt" "${SOURCE}/*.css")
foreach(extra IN LISTS extras)
  file(COPY "${extra}" DESTINATION "${OUT}")
endforeach()
file(GLOB companions "${SOURCE}/*.qasm")
foreach(companion IN LISTS companions)
  get_filename_component(stem "${companion}" NAME_WE)
  if(NOT stem STREQUAL NAME)
    execute_process(COMMAND "${QVMASM}" "${companion}" "${OUT}/${stem}.qvm" RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${NAME}: qvmasm failed on ${stem} (${rc}):\n${err}")
    endif()
  endif()
endforeach()
execute_process(COMMAND "${QVMASM}" "${SOURCE}/${NAME}.qasm" "${movie}"
                WORKING_DIRECTORY "${OUT}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NAME}: qvmasm failed (${rc}):\n${err}")
endif()

set(args)
if(EXISTS "${SOURCE}/${NAME}.args")
  file(STRINGS "${SOURCE}/${NAME}.args" lines)
  foreach(line IN LISTS lines)
    # @SOURCE@ names the example's own folder (for its input files).
    string(REPLACE "@SOURCE@" "${SOURCE}" line "${line}")
    separate_arguments(words UNIX_COMMAND "${line}")
    list(APPEND args ${words})
  endforeach()
endif()
# NAME.input: the mouse, key and desktop input the run plays.
if(EXISTS "${SOURCE}/${NAME}.input")
  list(APPEND args --input "${SOURCE}/${NAME}.input")
endif()
# The examples play in an English locale, so what a movie learns of the user's language
# is the same on every machine, and with a home of their own, so that the settings and
# shared objects a movie keeps never reach the real home folder (a fresh one each run).
set(home "${OUT}/home")
file(REMOVE_RECURSE "${home}")
file(MAKE_DIRECTORY "${home}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LC_ALL --unset=LC_MESSAGES --unset=LC_CTYPE LANG=en_US.UTF-8
                        "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config" "XDG_DATA_HOME=${home}/.local/share"
                        "XDG_CACHE_HOME=${home}/.cache"
                        "${HEADLESS}" --trace ${args} --png "${picture}" "${movie}"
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
