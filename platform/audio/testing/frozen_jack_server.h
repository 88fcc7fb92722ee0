#pragma once
// Test support: what our JACK clients do while their server is frozen (SIGSTOP), as a hung driver
// leaves it. The bounds our clients wait for an answer are shortened for the check's time.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/audio/jack_client_open.h"
#include "platform/audio/testing/jack_test_server.h"

namespace tnv::testing {

// Three seconds for a teardown and for an open while it lives, the program's bounds again after.
class ShortJackAnswerWaits {
 public:
  ShortJackAnswerWaits() : kept_(platform::setJackAnswerWaits(std::chrono::seconds(3), std::chrono::seconds(3))) {}
  ~ShortJackAnswerWaits() { platform::setJackAnswerWaits(kept_.first, kept_.second); }
  ShortJackAnswerWaits(const ShortJackAnswerWaits&) = delete;
  ShortJackAnswerWaits& operator=(const ShortJackAnswerWaits&) = delete;

 private:
  std::pair<std::chrono::milliseconds, std::chrono::milliseconds> kept_;
};

// Runs work on a thread of its own while the server is frozen, then lets the server run on. A
// work that has not come back within boundMs is held in libjack for good, which nothing can end:
// the check fails and its process stops there.
inline void runWhileFrozen(const JackTestServer& server, const std::function<void()>& work, int boundMs) {
  ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  for (int i = 0; i < boundMs && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(server.pid(), SIGCONT);
  if (!done.load()) {
    ADD_FAILURE() << "the work waited for the frozen server";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  worker.join();
}

}  // namespace tnv::testing
