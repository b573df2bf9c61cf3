# Project-wide compiler settings and the helpers every module uses.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Rebuilds of unchanged sources come from the cache where ccache is installed. The sloppiness
# lets ccache cache sources compiled with a precompiled header (it otherwise refuses them).
find_program(RF_CCACHE ccache)
if(RF_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${RF_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# Every library and test binary compiles its sources in batches, several .cpp files as one
# translation unit: the heavy headers (GoogleTest, Asio, JSON, spdlog) are then parsed,
# instantiated and compiled under the sanitizers once per batch instead of once per source,
# which cuts a full build's CPU time by about 45 %. File-local names (anonymous namespaces,
# statics) must therefore be unique within their library or test binary. scripts/test's clang
# front-end pass turns batching off, so every source must still compile on its own.
option(RF_UNITY "Compile the sources of each target in batches" ON)
set(RF_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch")
if(RF_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${RF_UNITY_BATCH_SIZE})
endif()

# Simulation results must be bit-identical across machines, compilers and optimisation
# levels: no fused multiply-add anywhere, and never any fast-math flavour.
add_compile_options(-Wall -Wextra -Werror -ffp-contract=off)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Debian's spdlog/fmt headers trip this clang 14 warning; nothing of ours does.
  add_compile_options(-Wno-unknown-warning-option)
endif()

# -g1 keeps the line tables and function names, all that the sanitizers' stack traces show;
# full debug information (types, locals) makes the sanitizer build about a third slower for
# no test's benefit.
if(RF_SANITIZE)
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  # The runtime's default options (see the source), linked into every executable.
  add_library(RfAddressSanitizerDefaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/AddressSanitizerDefaults.cpp)
  link_libraries($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:RfAddressSanitizerDefaults>)
endif()
# ThreadSanitizer cannot share a binary with AddressSanitizer: a build of its own, for the
# suites whose code runs threads (scripts/tsan). Reports from third-party libraries are
# suppressed in cmake/tsan.supp, never the project's own.
if(RF_THREAD_SANITIZER)
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

# rf_strict_float(<target>): deterministic code (simulation, bots, wire) never contracts into a
# fused multiply-add and never widens or narrows a float silently. The options are PUBLIC:
# their headers hold inline arithmetic, which must compile the same way in every target and
# every build that includes them. A module whose own code mixes float and double on purpose
# (drawing, audio) opts out of the two warnings with rf_relaxed_float_warnings; the
# contraction rule always holds.
function(rf_strict_float target)
  set(strict $<NOT:$<BOOL:$<TARGET_PROPERTY:RF_RELAXED_FLOAT_WARNINGS>>>)
  target_compile_options(${target} PUBLIC -ffp-contract=off $<${strict}:-Wdouble-promotion>
                                          $<${strict}:-Wfloat-conversion>)
endfunction()

function(rf_relaxed_float_warnings target)
  set_target_properties(${target} PROPERTIES RF_RELAXED_FLOAT_WARNINGS ON)
endfunction()

# rf_precompile(<target> <header>...): parses the given library headers (for example
# <asio.hpp>, <nlohmann/json.hpp>) once per target instead of once per source. On by default
# with clang, whose precompiled headers halve the front end's work on our tests. g++ gains
# nothing here: loading its image of GoogleTest or Asio (150 MB) costs as much system time as
# the parse it saves, and instantiation and code generation dominate our sources. With
# -DRF_PRECOMPILE=OFF a source that forgot an include shows.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(rf_precompile_default ON)
else()
  set(rf_precompile_default OFF)
endif()
option(RF_PRECOMPILE "Precompile the heavy library headers" ${rf_precompile_default})
function(rf_precompile target)
  if(RF_PRECOMPILE)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# Only the libraries whose results must be identical everywhere and their determinism tests:
# the small build that cross-compilers and other optimisation levels check.
option(RF_DETERMINISM_ONLY "Build only the deterministic modules and their determinism tests" OFF)

# rf_add_tests(<Module> [STRICT_FLOAT] [WINDOW] [SOURCES ...] [DETERMINISM ...] [LIBS ...]
#              [PRECOMPILE ...] [ENVIRONMENT ...]): one GoogleTest binary per module (sources
# default to the module's tests/*.cpp), each test case registered with CTest and labelled with
# the module name. DETERMINISM names the sources whose results must be the same on every
# machine, compiler and optimisation level; with RF_DETERMINISM_ONLY the binary holds only
# those. WINDOW runs every test (and the listing) through a private Xvfb (scripts/with-xvfb).
# GoogleTest and the PRECOMPILE headers are precompiled. ENVIRONMENT sets variables for every
# test case.
function(rf_add_tests module)
  cmake_parse_arguments(ARG "STRICT_FLOAT;WINDOW" ""
                        "SOURCES;DETERMINISM;LIBS;PRECOMPILE;ENVIRONMENT" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(RF_DETERMINISM_ONLY)
    set(ARG_SOURCES ${ARG_DETERMINISM})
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
  rf_precompile(${target} <gtest/gtest.h> <gmock/gmock.h> ${ARG_PRECOMPILE})
  # Discovery reads the emulator when it is called: it must be set before.
  if(ARG_WINDOW)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
                                               ${PROJECT_SOURCE_DIR}/scripts/with-xvfb)
  endif()
  set(environment)
  if(ARG_ENVIRONMENT)
    set(environment ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS ${module} ${environment}
                       WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>)
endfunction()

# rf_add_bench(<Name>Bench [COUNT_ALLOCATIONS] SOURCES ... LIBS ...): a Google Benchmark
# binary, built only for scripts/bench (never registered as a test). COUNT_ALLOCATIONS links
# the counting operator new of bench/AllocationCounting.hpp.
function(rf_add_bench name)
  if(NOT RF_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "COUNT_ALLOCATIONS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  if(ARG_COUNT_ALLOCATIONS)
    target_link_libraries(${name} PRIVATE RfAllocationCounting)
  endif()
endfunction()
