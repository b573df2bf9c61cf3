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
# statics) must therefore be unique within their library or test binary, and every source must
# still compile on its own (scripts/test's clang front-end pass checks those no clang build
# compiled, each on its own).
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
# no test's benefit. -Og: the optimisations that keep the code as it is written, which compile
# a fifth faster than -O1 and run the tests as fast (their time goes to starting processes, X
# servers and fonts, not to our code); what the sanitizers find does not depend on them, and
# the warnings that need the optimiser come from the -O2 compile of scripts/test.
if(RF_SANITIZE)
  add_compile_options(-Og -g1 -fno-omit-frame-pointer -fsanitize=address,undefined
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

# rf_add_tests(<Module> [STRICT_FLOAT] [WINDOW] [CASES_APART_UNDER_TSAN] [SOURCES ...] [DETERMINISM ...] [LIBS ...]
#              [PRECOMPILE ...] [ENVIRONMENT ...]): one GoogleTest binary per module (sources
# default to the module's tests/*.cpp), each test case registered with CTest and labelled with
# the module name. DETERMINISM names the sources whose results must be the same on every
# machine, compiler and optimisation level; with RF_DETERMINISM_ONLY the binary holds only
# those. WINDOW runs every test (and the listing) through a private Xvfb (scripts/with-xvfb).
# GoogleTest and the PRECOMPILE headers are precompiled. ENVIRONMENT sets variables for every
# test case. CASES_APART_UNDER_TSAN: in the ThreadSanitizer build, a process for each test case
# whatever RF_TEST_PROCESSES says (a suite whose cases open X connections again and again runs
# out of the lock-order detector's room in one process, and its runtime then hangs).
function(rf_add_tests module)
  cmake_parse_arguments(ARG "STRICT_FLOAT;WINDOW;CASES_APART_UNDER_TSAN" ""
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
  set(processes)
  if(ARG_CASES_APART_UNDER_TSAN AND RF_THREAD_SANITIZER)
    set(processes PROCESSES case)
  endif()
  rf_discover_tests(${target} LABELS ${module} ENVIRONMENT ${ARG_ENVIRONMENT} ${processes})
endfunction()

# How CTest runs a GoogleTest binary's tests: "case", a process for each test case (what a
# developer and scripts/mutants narrow down to), or "suite", a process for each test suite (what
# scripts/test runs: starting a sanitized binary, its private X server and its fonts costs more
# than many of the cases themselves). Every test passes alone and beside the others of its
# binary, so both hold the same tests to the same outcome.
set(RF_TEST_PROCESSES case CACHE STRING "One test process per GoogleTest \"case\" or \"suite\"")
set_property(CACHE RF_TEST_PROCESSES PROPERTY STRINGS case suite)

# rf_discover_tests(<target> LABELS <label>... [TIMEOUT <seconds per test case>]
#                   [PROCESSES case|suite] [ENVIRONMENT <var=value>...]
#                   [ENVIRONMENT_MODIFICATION <change>...]):
# registers the tests of a GoogleTest binary when CTest runs, as PROCESSES (by default
# RF_TEST_PROCESSES) says, each in
# the binary's folder and through its CROSSCOMPILING_EMULATOR (the private X server of WINDOW).
# Under the sanitizers the binary's own sources (the test cases, which set up and compare, while
# the code they test is the libraries') compile unoptimised: a third faster, and the sanitizers
# check them all the same.
function(rf_discover_tests target)
  if(RF_SANITIZE OR RF_THREAD_SANITIZER)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSES" "LABELS;ENVIRONMENT;ENVIRONMENT_MODIFICATION"
                        ${ARGN})
  if(NOT ARG_PROCESSES)
    set(ARG_PROCESSES ${RF_TEST_PROCESSES})
  endif()
  set(properties "WORKING_DIRECTORY [==[$<TARGET_FILE_DIR:${target}>]==]")
  foreach(property IN ITEMS LABELS ENVIRONMENT ENVIRONMENT_MODIFICATION)
    if(ARG_${property})
      string(APPEND properties " ${property} [==[${ARG_${property}}]==]")
    endif()
  endforeach()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 0)
  endif()
  if(ARG_PROCESSES STREQUAL "case")
    # The properties go to CTest as they are written here, lists whole.
    set(properties "${properties} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    if(ARG_TIMEOUT GREATER 0)
      string(APPEND properties " TIMEOUT ${ARG_TIMEOUT}")
    endif()
    set(cases "${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.cmake")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_LIST ${target}_cases
                         WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>)
    file(GENERATE OUTPUT "${cases}" CONTENT
         "foreach(name IN LISTS ${target}_cases)\n  set_tests_properties(\"\${name}\" PROPERTIES ${properties})\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${cases}")
  elseif(ARG_PROCESSES STREQUAL "suite")
    get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
    if(NOT emulator)
      set(emulator "")
    endif()
    set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
    file(GENERATE OUTPUT "${include}" CONTENT
         "set(RF_SUITES_TARGET ${target})
set(RF_SUITES_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(RF_SUITES_EMULATOR [==[${emulator}]==])
set(RF_SUITES_CACHE [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(RF_SUITES_PROPERTIES [===[${properties}]===])
set(RF_SUITES_TIMEOUT ${ARG_TIMEOUT})
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
  else()
    message(FATAL_ERROR "A test process is for a \"case\" or a \"suite\", not \"${ARG_PROCESSES}\"")
  endif()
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
