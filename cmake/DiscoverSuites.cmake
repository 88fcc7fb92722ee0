# Writes the ctest entries of one test executable, one per test suite: each suite's cases run in
# one process, which saves loading the program's libraries once per case (most of a short
# case's time). Run after each link of the executable:
#   cmake -D BIN=<exe> -D FILTER=<gtest filter> -D OUT=<file> -D LABELS=<a;b> -D SERIAL=<bool>
#         -D WORKDIR=<dir> [-D SPLIT=<suite;suite>] -P DiscoverSuites.cmake
# The suites SPLIT names (long ones, whose cases are better spread over the processors) get
# an entry for each case; SPLIT "*" splits every suite.
cmake_minimum_required(VERSION 3.25)
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${BIN}" --gtest_list_tests "--gtest_filter=${FILTER}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 300)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "listing the cases of ${BIN} failed (${rc}):\n${errors}")
endif()
# The negative part of the filter (after the first '-') applies to every suite.
set(negative "")
string(FIND "${FILTER}" "-" dash)
if(dash GREATER -1)
  string(SUBSTRING "${FILTER}" ${dash} -1 negative)
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
# One entry: its name and the gtest filter it runs.
macro(add_entry name pattern)
  string(APPEND text
    "add_test([==[${name}]==] [==[${BIN}]==] [==[--gtest_filter=${pattern}${negative}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] "
    "ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 1200 RUN_SERIAL ${SERIAL}")
  if(LABELS)
    string(APPEND text " LABELS [==[${LABELS}]==]")
  endif()
  string(APPEND text ")\n")
endmacro()
set(suite "")
set(split_all FALSE)
if(SPLIT STREQUAL "*")
  set(split_all TRUE)
endif()
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends with a dot, maybe followed by a comment on
  # its type parameter; case lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(split_suite ${split_all})
    if(suite IN_LIST SPLIT)
      set(split_suite TRUE)
    endif()
    if(NOT split_suite)
      add_entry("${suite}" "${suite}.*")
    endif()
  elseif(split_suite AND line MATCHES "^  ([^ ]+)")
    add_entry("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(RENAME "${OUT}.new" "${OUT}")
