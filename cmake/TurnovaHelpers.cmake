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
