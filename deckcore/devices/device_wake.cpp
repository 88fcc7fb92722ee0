/*
 * Keeps one wake function for the whole process in an atomic pointer, which may be replaced while
 * other threads deliver wakes, and writes log lines to stderr.
 */
#include "devices/device_wake.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace deckcore {
namespace {
std::atomic<cdevice_WakeFunction> wakeFunction{nullptr};
}

void deliverWake(void* target) {
  if (!target) return;
  // Loaded once into a local, so clearing the function between test and call cannot lead to a null
  // call.
  if (cdevice_WakeFunction wake = wakeFunction.load(std::memory_order_acquire)) wake(target);
}

void logDeviceLine(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", line);
}

}  // namespace deckcore

DECKCORE_API void cdevice_setWakeFunction(cdevice_WakeFunction wake) {
  deckcore::wakeFunction.store(wake, std::memory_order_release);
}
