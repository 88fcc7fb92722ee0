# tnv_add_tests(<name> [TIMING] SOURCES <files...> LIBS <targets...>)
# One test executable per folder; ctest sees every test case on its own, so they run in parallel.
# TIMING: the cases measure real-time behaviour (clocks, audio and MIDI pacing), so each runs
# alone, never beside CPU-heavy tests.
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
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 RUN_SERIAL ${serial})
endfunction()

# tnv_add_fuzz(<name> SOURCES <files...> LIBS <targets...> CORPUS <folder>)
# A fuzz target for a reader of outside data: the sources define LLVMFuzzerTestOneInput. With
# TNV_FUZZ and TNV_SANITIZE=address,undefined (clang) it is a libFuzzer binary for bounded runs by
# hand (build/bin/<name> -max_total_time=60 <corpus copy>); otherwise it replays the saved
# corpus as an ordinary test.
function(tnv_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TNV_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_corpus_runner.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_test(NAME ${name}_corpus COMMAND ${name} ${F_CORPUS})
  set_tests_properties(${name}_corpus PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
