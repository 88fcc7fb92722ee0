#pragma once
// Test support: the command line and environment a test's own jackd starts with, made before
// the fork (the child of a process with threads may only exec). The environment is the test's,
// plus the library that keeps the server's exit from removing the database every JACK process
// of the user shares (testing/jack_keep_db.c), when the build made it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/build_paths.h"

extern char** environ;

namespace tnv::testing {

// One of the few places JACK gives servers on a whole machine (its registry holds eight), held
// for the life of a test's server. Every test server on the machine takes one first, whichever
// test run or user started it, so that many tests in parallel wait their turn for a server
// instead of having theirs turned away. A place is a lock on a file in a folder every user may
// write; the lock ends with the process, however it ends.
class JackServerSlot {
 public:
  JackServerSlot() {
    const char* folder = "/tmp/tnv-jack-servers";
    if (mkdir(folder, 01777) == 0) chmod(folder, 01777);  // whatever the creator's umask
    // Waits for a place while other tests' servers run; after ten minutes the server is started
    // anyway, and the caller's own retries report a registry that stays full.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (fd_ < 0 && std::chrono::steady_clock::now() < giveUp) {
      for (int place = 0; place < kPlaces && fd_ < 0; ++place) {
        const std::string path = std::string(folder) + "/place-" + std::to_string(place);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        fchmod(fd, 0666);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
          fd_ = fd;
        else
          close(fd);
      }
      if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~JackServerSlot() {
    if (fd_ >= 0) close(fd_);
  }
  JackServerSlot(const JackServerSlot&) = delete;
  JackServerSlot& operator=(const JackServerSlot&) = delete;

 private:
  // Two of JACK's eight left to servers that are not the tests'.
  static constexpr int kPlaces = 6;
  int fd_ = -1;
};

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
