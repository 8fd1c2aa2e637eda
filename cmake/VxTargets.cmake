# Helpers that keep every subsystem's CMakeLists.txt short and alike.

# vx_library(NAME SOURCES ... [LIBS ...])
# A static library of one subsystem (or one concept of a subsystem).
function(vx_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(A_SOURCES)
    add_library(${name} STATIC ${A_SOURCES})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  else()
    # Nothing built yet: an interface library keeps the dependency graph in place.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
endfunction()

# Compile options of the test programs and of their support library. They must be the
# same for both, since the test programs reuse the support library's precompiled header.
function(vx_test_compile_options target)
  # The code under test keeps the build's optimisation; the test programs' own bodies
  # (many large TEST functions) build markedly faster at -O1 and run just as well.
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

# vx_test(NAME LABEL label SOURCES ... [LIBS ...] [DISPLAY])
# A GoogleTest program; each of its tests becomes a ctest test carrying LABEL.
# Tests get a private HOME and XDG tree (see tests/support/TestEnvironment.cpp).
# DISPLAY: the program needs a display. Where xvfb-run exists it runs whole, as one test,
# on a virtual display of its own (so CI and machines without a display run it); without
# xvfb-run its tests are listed like any other and skip themselves without a display.
find_program(VX_XVFB_RUN xvfb-run)
function(vx_test name)
  cmake_parse_arguments(A "DISPLAY" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE vx_test_support ${A_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  vx_test_compile_options(${name})
  # A test program's files share most of what they instantiate (the test framework, the
  # subsystem's headers): compiled as one unit they build in less than half the time.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${VX_UNITY_TESTS})
  # The test framework's headers cost more to parse than most test files themselves:
  # every test program uses the support library's precompiled copy of them.
  target_precompile_headers(${name} REUSE_FROM vx_test_support)
  if(A_DISPLAY AND VX_XVFB_RUN)
    add_test(NAME ${name} COMMAND ${VX_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:${name}>
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    # The toolkit keeps memory until the process ends; the leak check would report it.
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" TIMEOUT 300
                         ENVIRONMENT "NO_AT_BRIDGE=1;GDK_BACKEND=x11;ASAN_OPTIONS=detect_leaks=0")
  elseif(VX_SANITIZE)
    # Under the sanitizers a process costs about half a second to start and to check for
    # leaks at exit, more than most tests take: the program runs whole, as one test, and
    # its leaks are checked once. The normal build runs every test in a process of its own.
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" TIMEOUT 900)
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${A_LABEL}" TIMEOUT 300
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
endfunction()

# vx_fuzzer(NAME SOURCES ... [LIBS ...])
# With VX_FUZZ (clang) a libFuzzer program; otherwise (unless VX_FUZZ_REPLAY is off) the
# same target linked to a small main that replays the files of fuzz/corpus/NAME, run as a
# ctest test labelled "fuzz".
function(vx_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VX_FUZZ AND NOT VX_FUZZ_REPLAY)
    return()
  endif()
  if(VX_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    # The replaying main is built once and linked into every fuzz target.
    if(NOT TARGET vx_fuzz_replay_main)
      add_library(vx_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    endif()
    add_executable(${name} ${A_SOURCES} $<TARGET_OBJECTS:vx_fuzz_replay_main>)
    set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    add_test(NAME fuzz.${name} COMMAND ${name} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# vx_bench(NAME SOURCES ... [LIBS ...])
# A Google Benchmark program. Benchmarks are never run by ctest.
function(vx_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(VX_BENCH)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  endif()
endfunction()
