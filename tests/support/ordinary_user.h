// Tests of a failure that only permissions cause (a read-only folder): the superuser writes
// anyway, so under root such a test runs itself again as an ordinary user (nobody, through
// setpriv) and takes that run's result. CI runs as root, so these tests run there too.
//
// The checkout may lie where nobody cannot enter (root's home), so the child never runs the
// program folder in place: it runs a mirror of it in a temporary folder anyone may enter, made
// of hard links (copies where the two lie on different file systems), removed at exit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "ci_skip.h"

namespace tnv::testing {

// `bin` entry by entry into `mirror`: hard links, or copies where the two lie on different file
// systems (a /tmp in memory). A copy leaves out the other test and fuzz programs, which are most
// of the folder's size; the programs and data the tests start stay.
inline bool mirrorProgramFolder(const std::string& bin, const std::string& mirror, const std::string& self) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::create_directory(mirror, ec)) return false;
  const auto otherTestProgram = [&](const fs::path& p) {
    const std::string name = p.filename().string();
    const auto endsWith = [&](const char* end) {
      const std::string e = end;
      return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
    };
    return name != self && (endsWith("_test") || endsWith("_tests") || endsWith("_fuzz"));
  };
  for (const fs::directory_entry& entry : fs::directory_iterator(bin, ec)) {
    const fs::path to = fs::path(mirror) / entry.path().filename();
    std::error_code linked;
    fs::copy(entry.path(), to, fs::copy_options::recursive | fs::copy_options::create_hard_links, linked);
    if (!linked) continue;
    fs::remove_all(to, ec);
    if (entry.is_regular_file() && otherTestProgram(entry.path())) continue;
    std::error_code copied;
    fs::copy(entry.path(), to, fs::copy_options::recursive, copied);
    if (copied) return false;
  }
  return !ec;
}

// The folder of this test program, mirrored where nobody can reach it ("" if it cannot be made).
inline const std::string& programFolderForNobody() {
  static const std::string folder = [] {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    const std::string self(exe, static_cast<size_t>(n));
    const std::string bin = self.substr(0, self.rfind('/'));
    char base[] = "/tmp/tnv-nobody-XXXXXX";
    if (!::mkdtemp(base)) return std::string();
    const std::string root = base;
    static std::string removeAtExit;
    removeAtExit = "rm -rf '" + root + "'";
    std::atexit([] { [[maybe_unused]] int r = std::system(removeAtExit.c_str()); });
    const std::string mirror = root + "/bin";
    if (!mirrorProgramFolder(bin, mirror, self.substr(self.rfind('/') + 1))) return std::string();
    const std::string open = "chmod 755 '" + root + "' && chmod -R a+rX '" + mirror + "'";
    if (std::system(open.c_str()) != 0) return std::string();
    return mirror;
  }();
  return folder;
}

// This process's environment for the child, with each sanitizer's suppressions file copied
// beside the mirror (a checkout nobody may enter holds the original).
inline std::vector<std::string> environmentForNobody() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const std::string folder = programFolderForNobody();
  for (std::string& entry : env) {
    const std::size_t eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    if (eq == std::string::npos || name.size() < 8 || name.compare(name.size() - 8, 8, "_OPTIONS") != 0) continue;
    const std::size_t at = entry.find("suppressions=");
    if (at == std::string::npos) continue;
    const std::size_t from = at + 13;
    const std::size_t end = entry.find_first_of(" :", from);
    const std::string original = entry.substr(from, end == std::string::npos ? std::string::npos : end - from);
    const std::string copy = folder + "/" + name + ".supp";
    if (std::system(("cp '" + original + "' '" + copy + "' && chmod 644 '" + copy + "'").c_str()) == 0)
      entry.replace(from, original.size(), copy);
  }
  return env;
}

// Under root: the current test run by nobody from the mirrored program folder; its exit status
// (-1: could not be run).
inline int runCurrentTestAsNobody() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0 || programFolderForNobody().empty()) return -1;
  const std::string self(exe, static_cast<size_t>(n));
  const std::string mirrored = programFolderForNobody() + self.substr(self.rfind('/'));
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // Everything the child needs is made before the fork: a threaded parent's child may not allocate.
  const std::vector<std::string> env = environmentForNobody();
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const char* const argv[] = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                              mirrored.c_str(), filter.c_str(), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::execve("/usr/bin/setpriv", const_cast<char* const*>(argv), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

}  // namespace tnv::testing

// The first statement of such a test: under root the test's body runs in a child as nobody,
// and this process only reports that child's result.
#define TNV_RUN_AS_ORDINARY_USER()                                                               \
  if (::geteuid() == 0) {                                                                        \
    const int status = ::tnv::testing::runCurrentTestAsNobody();                                 \
    ASSERT_GE(status, 0) << "nobody could not run this test program (from a mirror of its folder)"; \
    ASSERT_EQ(status, 0) << "the test failed when run as nobody (its output is above)";         \
    return;                                                                                      \
  }
