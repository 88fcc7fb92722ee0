# Every test executable with its labels, one a line, for the sanitizer steps (which build only
# the executables a label takes, before their cases are discovered).
file(WRITE ${CMAKE_BINARY_DIR}/test-targets.txt "")

# The build's bin folder names the source tree for the tests and benches, which find both folders
# when they run (tests/support/build_paths.h): a path compiled into their objects would make
# every clone compile them anew instead of taking them from the compiler cache.
file(CONFIGURE OUTPUT ${TNV_BIN_DIR}/source-dir.txt CONTENT "${PROJECT_SOURCE_DIR}\n")

# tnv_add_tests(<name> [THREADS] [ALONE] [ALONE_CASES <gtest filter>] SOURCES <files...> LIBS <targets...>
#               [SPLIT_SUITES <suites...>])
# One test executable per folder; ctest sees each test suite on its own, so suites run in
# parallel while a suite's cases share one process.
# THREADS: the cases start threads or drive the audio thread (label `threads`: the race
# detector's step runs them). ALONE: the cases judge real-time pacing (clocks, audio and MIDI
# periods), so each runs alone after the parallel phase, never beside CPU-heavy tests (label
# `alone`); ALONE_CASES narrows that to the cases the filter takes. SPLIT_SUITES: long suites
# whose cases run as entries of their own.
# The time limits only catch a hang: a loaded 2-core machine runs a test many times slower.
function(tnv_add_tests name)
  cmake_parse_arguments(T "THREADS;ALONE" "ALONE_CASES" "SOURCES;LIBS;SPLIT_SUITES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tnv_test_support GTest::gtest GTest::gmock GTest::gtest_main
                                        Threads::Threads)
  tnv_precompile_headers(${name} TESTS)
  # The JACK servers the tests start preload it (platform/audio/testing/jack_server_launch.h).
  add_dependencies(${name} tnv_jack_keep_db)
  set(labels "")
  if(T_THREADS)
    list(APPEND labels threads)
  endif()
  set(alone_labels ${labels} alone)
  if(T_ALONE)
    set(labels ${alone_labels})
  endif()
  set(filter "*")
  if(T_ALONE_CASES)
    set(filter "-${T_ALONE_CASES}")
    gtest_discover_tests(${name} TEST_FILTER "${T_ALONE_CASES}"
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DISCOVERY_TIMEOUT 300
      TEST_LIST ${name}_alone_cases
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 1200 RUN_SERIAL TRUE)
    tnv_label_discovered_tests(${name}_alone_cases "${alone_labels}")
  endif()
  set(all_labels ${labels})
  if(T_ALONE_CASES)
    set(all_labels ${alone_labels})
  endif()
  list(JOIN all_labels " " joined)
  file(APPEND ${CMAKE_BINARY_DIR}/test-targets.txt "${name} ${joined}\n")
  set(serial FALSE)
  if(T_ALONE)
    set(serial TRUE)
  endif()
  tnv_discover_suites(${name} "${filter}" "${labels}" ${serial} "${T_SPLIT_SUITES}")
endfunction()

# tnv_add_xvfb_test(<target> <test name> <sources> [PROGRAM] [JACK] [ALONE] [ENGINE]
#                   [CASES [ALONE_CASES <gtest filter>]])
# A program's windows read back from a real X11 server (Xvfb, started by the test): one ctest
# case each. PROGRAM: the check starts turnova itself (built first, with its data; the test
# finds both through TNV_BIN_DIR and TNV_SOURCE_DIR). JACK: it plays on a JACK server of its
# own. ALONE: it judges pacing, so it runs alone (label `alone`). ENGINE: it checks the engine's
# programs and links none of the main program's code. CASES: each case is a ctest
# entry of its own (named Suite.Case, not <test name>), so a long program's cases run beside
# other tests; ALONE_CASES: the cases the filter takes judge pacing and run alone. The JACK
# servers of tests running side by side wait for a place in JACK's registry by themselves
# (platform/audio/testing/jack_server_launch.h).
function(tnv_add_xvfb_test target test_name source)
  cmake_parse_arguments(X "PROGRAM;JACK;ALONE;CASES;ENGINE" "ALONE_CASES" "" ${ARGN})
  add_executable(${target} ${source})
  if(X_ENGINE)
    # A check of the engine's own programs: none of the main program's code.
    target_link_libraries(${target} PRIVATE tnvplatform GTest::gtest GTest::gtest_main)
  else()
    target_link_libraries(${target} PRIVATE turnova_core GTest::gtest GTest::gtest_main)
  endif()
  add_dependencies(${target} deckcore)
  if(X_PROGRAM)
    add_dependencies(${target} turnova program_data)
  endif()
  if(X_JACK)
    target_link_libraries(${target} PRIVATE PkgConfig::JACK)
  endif()
  if(X_CASES)
    set(paced "*")
    if(X_ALONE_CASES)
      set(paced "-${X_ALONE_CASES}")
      tnv_discover_suites(${target} "${X_ALONE_CASES}" "xvfb;alone" TRUE "*" PART alone)
    endif()
    tnv_discover_suites(${target} "${paced}" "xvfb" FALSE "*")
    return()
  endif()
  add_test(NAME ${test_name} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${test_name} PROPERTIES LABELS "xvfb" TIMEOUT 600 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(X_ALONE)
    set_tests_properties(${test_name} PROPERTIES LABELS "xvfb;alone" RUN_SERIAL TRUE)
  endif()
endfunction()

# One ctest entry per test suite of the executable, listed after each link (see
# DiscoverSuites.cmake); ctest reads the list through an include file that waits for it, so an
# executable a step does not build has no entries.
# PART names a second list of the same executable (other cases, other labels).
function(tnv_discover_suites name filter labels serial split)
  cmake_parse_arguments(D "" "PART" "" ${ARGN})
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites${D_PART}.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "BIN=$<TARGET_FILE:${name}>" -D "FILTER=${filter}" -D "OUT=${list_file}"
            -D "LABELS=${labels}" -D "SERIAL=${serial}" -D "WORKDIR=${CMAKE_BINARY_DIR}" -D "SPLIT=${split}"
            -P ${PROJECT_SOURCE_DIR}/cmake/DiscoverSuites.cmake
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites${D_PART}_include.cmake")
  file(WRITE "${include_file}" "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Labels for the cases gtest_discover_tests finds when ctest starts. Its own PROPERTIES flatten a
# list into separate words, so two labels would become a label and a stray property; this file,
# read by ctest after the discovered list, sets them whole.
function(tnv_label_discovered_tests list_name labels)
  if(NOT labels)
    return()
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${list_name}_labels.cmake")
  file(WRITE "${file}"
       "if(${list_name})\n  set_tests_properties(\${${list_name}} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# tnv_precompile_headers(<target> PROGRAM|TESTS)
# Precompiled headers (with TNV_PCH, on for clang): Qt's for the main program's code and its
# tests, GoogleTest's for every test. A target of one or two sources gains nothing (the header
# costs one compile of its own), so only larger targets get one. ccache still hits with them:
# see the compiler launcher in the top CMakeLists.
set(TNV_PCH_STD <algorithm> <atomic> <cstdint> <cstring> <functional> <map> <memory> <mutex>
                <string> <thread> <vector>)
set(TNV_PCH_QT <QtCore/QByteArray> <QtCore/QDir> <QtCore/QFile> <QtCore/QList> <QtCore/QObject>
               <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer> <QtCore/QVariant>
               <QtGui/QImage> <QtGui/QPainter> <QtWidgets/QApplication> <QtWidgets/QWidget>)
set(TNV_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)
# GCC (12) does not keep its system-header silence for code it reads from a precompiled header,
# so inlined library code warns there; clang's builds (the address step's whole build and the
# fuzz targets) use them.
set(pch_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(pch_default ON)
endif()
option(TNV_PCH "Precompile the common headers" ${pch_default})
function(tnv_precompile_headers target kind)
  if(NOT TNV_PCH)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS 3)
    return()
  endif()
  set(headers ${TNV_PCH_STD})
  get_target_property(dir ${target} SOURCE_DIR)
  if(kind STREQUAL "PROGRAM" OR dir MATCHES "/sampler/mixer3(/|$)")
    list(APPEND headers ${TNV_PCH_QT})
  endif()
  if(kind STREQUAL "TESTS")
    list(APPEND headers ${TNV_PCH_TEST})
  endif()
  # Only C++ sources take them; a header's closing bracket is spelled $<ANGLE-R> inside the
  # generator expression.
  list(TRANSFORM headers REPLACE ">$" "$<ANGLE-R>")
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# tnv_add_fuzz(<name> SOURCES <files...> LIBS <targets...> [CORPUS <folder>])
# A fuzz target for a reader of outside data: the sources define LLVMFuzzerTestOneInput. Its
# inputs are the seeds scripts/make-fuzz-seeds.sh makes for it (build/fuzz-seeds/<name>) and
# the saved corpus folder (crashing inputs found before and hand-made cases). With TNV_FUZZ and
# TNV_SANITIZE=address,undefined (clang) it is a libFuzzer binary (`make fuzz` runs each for
# FUZZ_SECONDS); otherwise it replays those inputs as an ordinary test.
set(TNV_FUZZ_SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds)
# Every target with its inputs, one a line, for `make fuzz`.
file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "")
add_test(NAME fuzz_seeds COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/make-fuzz-seeds.sh ${TNV_FUZZ_SEEDS})
set_tests_properties(fuzz_seeds PROPERTIES FIXTURES_SETUP fuzz_seeds TIMEOUT 1200)
function(tnv_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TNV_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_corpus_runner.cpp)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # What the readers reach at run time beside the linked code: the engine library, which the
  # main program's pictures and skins load by name, and the program's data (skins, pictures),
  # so that a build of the fuzz targets alone fuzzes as deep as the whole build.
  add_dependencies(${name} deckcore program_data frontend_orvane_pictures)
  # The seeds folder only for targets the seed script makes seeds for (libFuzzer refuses a
  # missing folder).
  set(inputs "")
  file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/make-fuzz-seeds.sh seeded REGEX "^seeds ${name}$")
  if(seeded)
    list(APPEND inputs ${TNV_FUZZ_SEEDS}/${name})
  endif()
  if(F_CORPUS)
    list(APPEND inputs ${F_CORPUS})
  endif()
  if(TNV_FUZZ)
    # Only the saved inputs, once each; fuzzing itself is `make fuzz`.
    add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 ${inputs})
  else()
    add_test(NAME ${name}_corpus COMMAND ${name} ${inputs})
  endif()
  set_tests_properties(${name}_corpus PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 1200
                       FIXTURES_REQUIRED fuzz_seeds LABELS fuzz)
  list(JOIN inputs " " joined)
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${name} ${joined}\n")
endfunction()

# tnv_add_baseline_run(<test executable> [<gtest filter>])
# The executable's cases (those the filter takes) again with every render loop in its baseline
# form (TNV_VECTOR_BASELINE=1), as a processor without AVX2 and FMA runs them.
function(tnv_add_baseline_run name)
  set(filter "*")
  if(ARGC GREATER 1)
    set(filter "${ARGV1}")
  endif()
  add_test(NAME ${name}_baseline_forms COMMAND ${name} --gtest_brief=1 --gtest_filter=${filter}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name}_baseline_forms PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TNV_VECTOR_BASELINE=1" TIMEOUT 1200)
endfunction()
