// Tests of a failure that only permissions cause (a read-only folder): the superuser writes
// anyway, so under root such a test runs itself again as an ordinary user (nobody, through
// setpriv) and takes that run's result. CI runs as root, so these tests run there too.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "ci_skip.h"

namespace tnv::testing {

// Under root: the current test run by nobody; its exit status (-1: could not be run).
inline int runCurrentTestAsNobody() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1;
  exe[n] = '\0';
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe, filter.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

}  // namespace tnv::testing

// The first statement of such a test: under root the test's body runs in a child as nobody,
// and this process only reports that child's result.
#define TNV_RUN_AS_ORDINARY_USER()                                                   \
  if (::geteuid() == 0) {                                                            \
    const int status = ::tnv::testing::runCurrentTestAsNobody();                     \
    if (status < 0) GTEST_SKIP() << "nobody cannot run this test program here (a private build folder?)";  \
    ASSERT_EQ(status, 0) << "the test failed when run as nobody (its output is above)"; \
    return;                                                                          \
  }
