# Project-wide compiler settings and the helpers every module uses.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Rebuilds of unchanged sources come from the cache where ccache is installed.
find_program(RF_CCACHE ccache)
if(RF_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${RF_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${RF_CCACHE})
endif()

# Simulation results must be bit-identical across machines, compilers and optimisation
# levels: no fused multiply-add anywhere, and never any fast-math flavour.
add_compile_options(-Wall -Wextra -Werror -ffp-contract=off)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Debian's spdlog/fmt headers trip this clang 14 warning; nothing of ours does.
  add_compile_options(-Wno-unknown-warning-option)
endif()

if(RF_SANITIZE)
  add_compile_options(-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Deterministic code (simulation, bots, wire) must never widen or narrow a float silently.
function(rf_strict_float target)
  target_compile_options(${target} PRIVATE -Wdouble-promotion -Wfloat-conversion)
endfunction()

# rf_add_tests(<Module> [STRICT_FLOAT] [SOURCES ...] [LIBS ...]): one GoogleTest binary per
# module (sources default to the module's tests/*.cpp), each test case registered with CTest
# and labelled with the module name.
function(rf_add_tests module)
  cmake_parse_arguments(ARG "STRICT_FLOAT" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT RF_BUILD_TESTS OR NOT ARG_SOURCES)
    return()
  endif()
  set(target ${module}Tests)
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_STRICT_FLOAT)
    rf_strict_float(${target})
  endif()
  target_link_libraries(${target} PRIVATE ${module} ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS ${module}
                       WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>)
endfunction()

# rf_add_bench(<Name>Bench SOURCES ... LIBS ...): a Google Benchmark binary, built only for
# scripts/bench (never registered as a test).
function(rf_add_bench name)
  if(NOT RF_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
