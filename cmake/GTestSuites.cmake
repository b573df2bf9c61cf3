# Run by CTest as it reads the tests (see rf_discover_tests in Rumblefield.cmake): registers one
# test per GoogleTest suite of a binary, which runs the suite's test cases in one process.
# Expects RF_SUITES_TARGET, RF_SUITES_EXECUTABLE, RF_SUITES_EMULATOR (may be empty),
# RF_SUITES_CACHE (the file the registrations are kept in until the binary changes),
# RF_SUITES_PROPERTIES (the text of the properties every test is given) and RF_SUITES_TIMEOUT
# (seconds a test case may take; 0: CTest's own limit).

cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
if(NOT EXISTS "${RF_SUITES_EXECUTABLE}")
  # A binary this build did not make (scripts/tsan makes only some): a test that says so.
  add_test("${RF_SUITES_TARGET}_NOT_BUILT" "${RF_SUITES_TARGET}_NOT_BUILT")
elseif(NOT EXISTS "${RF_SUITES_CACHE}" OR NOT "${RF_SUITES_CACHE}" IS_NEWER_THAN "${RF_SUITES_EXECUTABLE}"
   OR NOT "${RF_SUITES_CACHE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  execute_process(COMMAND ${RF_SUITES_EMULATOR} "${RF_SUITES_EXECUTABLE}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    cmake_policy(POP)
    message(FATAL_ERROR "Listing the tests of ${RF_SUITES_EXECUTABLE} failed (${result}):\n${listing}")
  endif()
  # Lines without indentation name a suite ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."),
  # indented ones its test cases. A suite whose cases are all disabled runs nothing.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)" AND suite AND NOT suite MATCHES "^DISABLED_")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        if(NOT suite IN_LIST suites)
          list(APPEND suites "${suite}")
          set(cases_${suite} 0)
        endif()
        math(EXPR cases_${suite} "${cases_${suite}} + 1")
      endif()
    endif()
  endforeach()
  set(script "")
  foreach(suite IN LISTS suites)
    set(name "${suite}.*")
    string(APPEND script "add_test([==[${name}]==] ${RF_SUITES_EMULATOR} [==[${RF_SUITES_EXECUTABLE}]==] "
                         "[==[--gtest_filter=${suite}.*]==])\n"
                         "set_tests_properties([==[${name}]==] PROPERTIES ${RF_SUITES_PROPERTIES})\n")
    # Each case keeps the time it was given: the suite may take as long as its cases together.
    if(RF_SUITES_TIMEOUT GREATER 0)
      math(EXPR timeout "${RF_SUITES_TIMEOUT} * ${cases_${suite}}")
      string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout})\n")
    endif()
  endforeach()
  file(WRITE "${RF_SUITES_CACHE}" "${script}")
endif()
if(EXISTS "${RF_SUITES_EXECUTABLE}")
  include("${RF_SUITES_CACHE}")
endif()
cmake_policy(POP)
