/*
 * Carries a caught signal from an async handler to ordinary code through a non-blocking pipe.
 * catchQuitSignals opens the pipe before it installs the handler, so the handler's write has an
 * end to go to; watchQuitSignals stores the callback, attaches the notifier and drains what came
 * earlier. The notifier and deliverQuitSignals share that one drain, so a number goes out with
 * whichever runs first.
 */
#include "platform/window/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace tnv::platform {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int pipeEnds[2] = {-1, -1};
QSocketNotifier* notifier = nullptr;
std::function<void(int)> handler;
// Lock-free, so the handler may store it.
std::atomic<int> lastCaught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void writeSignalNumber(int signal) {
  // The interrupted code may be between a failed call and its look at errno, so the write must
  // leave no trace there.
  const int savedErrno = errno;
  lastCaught.store(signal, std::memory_order_relaxed);
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe already holds enough requests; the byte may be dropped.
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
  errno = savedErrno;
}

void readSignals() {
  // Without a callback the numbers stay in the pipe for a later watcher.
  if (pipeEnds[0] < 0 || !handler) return;
  unsigned char numbers[64];
  ssize_t count;
  // Ends when the empty non-blocking pipe returns -1; a blocking one would hang the GUI thread
  // here.
  while ((count = ::read(pipeEnds[0], numbers, sizeof numbers)) > 0)
    for (ssize_t i = 0; i < count; ++i)
      if (handler) handler(numbers[i]);
}

}  // namespace

bool catchQuitSignals() {
  if (pipeEnds[0] >= 0) return true;
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = writeSignalNumber;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  bool all = true;
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kQuitSignals) {
    // The call stands left of && so that one failure does not skip the remaining signals.
    all = ::sigaction(signal, &action, nullptr) == 0 && all;
    sigaddset(&held, signal);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
  return all;
}

void watchQuitSignals(std::function<void(int signal)> onSignal) {
  handler = std::move(onSignal);
  if (pipeEnds[0] >= 0 && !notifier && QCoreApplication::instance()) {
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, readSignals);
  }
  readSignals();
}

void deliverQuitSignals() { readSignals(); }

int quitSignalCaught() { return lastCaught.load(std::memory_order_relaxed); }

void releaseQuitSignals() {
  for (int signal : kQuitSignals) ::signal(signal, SIG_DFL);
}

void endBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  // Reached if the raised signal did not end the process; 128 plus the number is the shell's
  // convention, 143 for SIGTERM.
  std::_Exit(128 + signal);
}

}  // namespace tnv::platform
