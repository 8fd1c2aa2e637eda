# Plays an example movie with vexil-headless and compares what it traced and the stage
# picture after the last frame with the example's expected files. With VX_UPDATE_GOLDEN=1
# in the environment the expected files are written instead (look at them before
# committing).
#   cmake -DHEADLESS=... -DMOVIE=... -DFRAMES=N -DTRACE=expected.trace -DGOLDEN=expected.png
#         -DOUT=folder -P RunExample.cmake
get_filename_component(name ${MOVIE} NAME_WE)
set(picture ${OUT}/${name}-played.png)
execute_process(
  COMMAND ${HEADLESS} --frames ${FRAMES} --trace --png ${picture} ${MOVIE}
  OUTPUT_VARIABLE trace
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${name}: vexil-headless exited with ${result}")
endif()
if("$ENV{VX_UPDATE_GOLDEN}" STREQUAL "1")
  file(WRITE ${TRACE} "${trace}")
  file(COPY_FILE ${picture} ${GOLDEN})
  return()
endif()
file(READ ${TRACE} expected)
if(NOT trace STREQUAL expected)
  message(FATAL_ERROR "${name}: the trace differs\n--- expected\n${expected}\n--- played\n${trace}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${picture} ${GOLDEN} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${name}: the stage picture ${picture} differs from ${GOLDEN}")
endif()
