# Registers the display tests with CTest one test suite to a process, as
# `gui.<Suite>` (label `gui-suite`). Run after every link of the test binary (the
# same way GoogleTest's own discovery runs), it lists the binary's tests and writes
# a CTest script that the build folder's test file includes.
#
# Starting a display test's process (a display, a D-Bus session, GTK, fonts, the
# web engine's first processes) costs about as much processor time as a short test
# itself; one process per suite pays it once for the suite's tests, which were
# written to run together.
#
# A suite named in SOLO_SUITES runs a process per test instead (`gui.<Suite>.<Test>`):
# its tests leave state in the web engine that a later test in the process trips on.
#
# A suite named in GL_SUITES runs with the toolkit's own choice of renderer (GL where
# it finds it) instead of the Cairo the other display tests draw with
# (scripts/with-test-display.sh).
#
# Variables: TEST_BINARY, RUNNER (the display wrapper), OUTPUT (the script to write),
# TIMEOUT_PER_TEST (seconds a suite gets for each of its tests), SOLO_SUITES and
# GL_SUITES (suite names, comma-separated).

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_BINARY}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_BINARY} failed (${status}):\n${listing}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" solo "${SOLO_SUITES}")
string(REPLACE "," ";" gl "${GL_SUITES}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
    set(tests_${suite} "")
  elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)" AND NOT suite STREQUAL "")
    math(EXPR count_${suite} "${count_${suite}} + 1")
    list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "# Written by tests/cmake/DisplayTestSuites.cmake; do not edit.\n")
foreach(suite IN LISTS suites)
  set(count ${count_${suite}})
  if(count EQUAL 0)
    continue()
  endif()
  string(REPLACE "/" "_" name "${suite}")
  set(environment "")
  if(suite IN_LIST gl)
    set(environment " ENVIRONMENT OMBREL_TEST_TOOLKIT_GL=1")
  endif()
  if(suite IN_LIST solo)
    foreach(test IN LISTS tests_${suite})
      string(APPEND script
        "add_test([=[gui.${name}.${test}]=] \"${RUNNER}\" \"${TEST_BINARY}\" [=[--gtest_filter=${suite}.${test}]=] --gtest_brief=1 --gtest_color=no)\n"
        "set_tests_properties([=[gui.${name}.${test}]=] PROPERTIES LABELS gui-suite TIMEOUT ${TIMEOUT_PER_TEST} COST 1${environment})\n")
    endforeach()
    continue()
  endif()
  math(EXPR timeout "${count} * ${TIMEOUT_PER_TEST}")
  string(APPEND script
    "add_test([=[gui.${name}]=] \"${RUNNER}\" \"${TEST_BINARY}\" [=[--gtest_filter=${suite}.*]=] --gtest_brief=1 --gtest_color=no)\n"
    "set_tests_properties([=[gui.${name}]=] PROPERTIES LABELS gui-suite TIMEOUT ${timeout} COST ${count}${environment})\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
