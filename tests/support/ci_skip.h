// Skips that CI does not accept: under CI (CI=true) the machine has every tool the install
// script installs and a working X server and JACK, so a test that would skip for lack of one
// fails instead, naming what is missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tnv::testing {

inline bool underCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace tnv::testing

// `TNV_SKIP_UNLESS_CI() << "jackd is not installed";` skips the test, or fails it under CI.
#define TNV_SKIP_UNLESS_CI()                                                                         \
  return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                                                       \
                           ::tnv::testing::underCi() ? "Under CI this fails instead of skipping" : "", \
                           ::tnv::testing::underCi() ? ::testing::TestPartResult::kFatalFailure      \
                                                     : ::testing::TestPartResult::kSkip)
