#include "platform/window/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>

namespace tnv::platform {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int pipeEnds[2] = {-1, -1};
QSocketNotifier* notifier = nullptr;
std::function<void(int)> handler;

extern "C" void writeSignalNumber(int signal) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe already holds enough requests; the byte may be dropped.
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
  errno = savedErrno;
}

void readSignals() {
  unsigned char numbers[64];
  ssize_t count;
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
  for (int signal : kQuitSignals) all = ::sigaction(signal, &action, nullptr) == 0 && all;
  return all;
}

void watchQuitSignals(std::function<void(int signal)> onSignal) {
  handler = std::move(onSignal);
  if (pipeEnds[0] < 0 || notifier) return;
  notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, readSignals);
  readSignals();
}

void releaseQuitSignals() {
  for (int signal : kQuitSignals) ::signal(signal, SIG_DFL);
}

void endBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace tnv::platform
