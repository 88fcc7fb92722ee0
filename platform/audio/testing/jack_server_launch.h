#pragma once
// Test support: the command line and environment a test's own jackd starts with, made before
// the fork (the child of a process with threads may only exec). The environment is the test's,
// plus the library that keeps the server's exit from removing the database every JACK process
// of the user shares (testing/jack_keep_db.c), when the build made it.
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>
#include "tests/support/build_paths.h"

extern char** environ;

namespace tnv::testing {

class JackServerLaunch {
 public:
  // The arguments after "jackd".
  JackServerLaunch(std::initializer_list<std::string> arguments) : arguments_(arguments) {
    arguments_.insert(arguments_.begin(), "jackd");
    std::string preload;
    const std::string keeper = std::string(TNV_BIN_DIR) + "/libtnv_jack_keep_db.so";
    if (access(keeper.c_str(), R_OK) == 0) preload = keeper;
    for (char** e = environ; e && *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("LD_PRELOAD=", 0) == 0) {
        preload += (preload.empty() ? "" : " ") + entry.substr(11);
        continue;
      }
      environment_.push_back(std::move(entry));
    }
    if (!preload.empty()) environment_.push_back("LD_PRELOAD=" + preload);
    for (std::string& a : arguments_) argumentPointers_.push_back(a.data());
    argumentPointers_.push_back(nullptr);
    for (std::string& e : environment_) environmentPointers_.push_back(e.data());
    environmentPointers_.push_back(nullptr);
  }

  // In the forked child: becomes the server, or ends with 127.
  [[noreturn]] void exec() const {
    execvpe("jackd", argumentPointers_.data(), environmentPointers_.data());
    _exit(127);
  }

 private:
  std::vector<std::string> arguments_, environment_;
  std::vector<char*> argumentPointers_, environmentPointers_;
};

}  // namespace tnv::testing
