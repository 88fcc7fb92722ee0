// Quit signals raised in this process: each reaches the GUI thread's handler once, and the
// signal that came has its default action back, so the same one again would end the process.
#include "platform/window/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <vector>

namespace tnv::platform {
namespace {

bool caught(int signal) {
  struct sigaction now = {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
}

TEST(QuitSignals, ReachTheGuiThreadOnceAndLeaveTheirDefaultActionBehind) {
  static int argc = 1;
  static char name[] = "quit_signals_test";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_TRUE(catchQuitSignals());
  std::vector<int> received;
  watchQuitSignals([&](int signal) { received.push_back(signal); });
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) EXPECT_TRUE(caught(signal)) << signal;

  raise(SIGHUP);
  raise(SIGINT);
  EXPECT_TRUE(received.empty());  // nothing runs inside the handler
  QElapsedTimer waited;
  waited.start();
  while (received.size() < 2 && waited.elapsed() < 10000) QCoreApplication::processEvents();
  EXPECT_EQ(received, (std::vector<int>{SIGHUP, SIGINT}));
  EXPECT_FALSE(caught(SIGHUP));
  EXPECT_FALSE(caught(SIGINT));
  EXPECT_TRUE(caught(SIGTERM));

  releaseQuitSignals();
  EXPECT_FALSE(caught(SIGTERM));
  watchQuitSignals(nullptr);
}

}  // namespace
}  // namespace tnv::platform
