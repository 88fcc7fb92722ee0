#pragma once
// Shared by the console's server tests: waiting for a socket condition while the server's
// events run in the same thread.
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace turnova::testing {

// The limit only catches a hang.
inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
  QDeadlineTimer deadline(limitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace turnova::testing
