# tnv_add_tests(<name> [TIMING] SOURCES <files...> LIBS <targets...>)
# One test executable per folder; ctest sees every test case on its own, so they run in parallel.
# TIMING: the cases measure real-time behaviour (clocks, audio and MIDI pacing), so each runs
# alone, never beside CPU-heavy tests.
# The time limits only catch a hang: a loaded 2-core machine runs a test many times slower.
function(tnv_add_tests name)
  cmake_parse_arguments(T "TIMING" "" "SOURCES;LIBS" ${ARGN})
  set(serial FALSE)
  if(T_TIMING)
    set(serial TRUE)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    TNV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TNV_BIN_DIR="${TNV_BIN_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 300
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 1200 RUN_SERIAL ${serial})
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
  set(inputs ${TNV_FUZZ_SEEDS}/${name})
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
                       FIXTURES_REQUIRED fuzz_seeds)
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
