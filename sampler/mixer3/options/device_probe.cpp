/*
 * Lists the audio devices on a detached thread and hands callers copies of the result.
 * probeDevices marks the shared state as running and starts the thread; probe collects the three
 * lists without holding the lock, then stores them and clears the mark in one locked step. A
 * reader that sees the mark cleared after a probe therefore finds that probe's lists complete.
 */
#include "options/device_probe.h"

#include <pthread.h>

#include <array>
#include <memory>
#include <mutex>
#include <thread>

#include "deckcore/output.h"
#include "platform/audio/audio_device.h"
#include "shell/deckcore_binding.h"

TNV_DECKCORE_IMPORT(getAudioDriverName)
TNV_DECKCORE_IMPORT(getRecorderDriverName)

namespace turnova {
namespace {

struct ProbeState {
  std::mutex lock;
  ProbedDevices last;
  bool running = false;
};

std::shared_ptr<ProbeState>& probeState() {
  static std::shared_ptr<ProbeState> state = std::make_shared<ProbeState>();
  return state;
}

// The engine's device names are at most this long, terminator included.
constexpr int kDeviceNameBytes = 256;

// Asks for device 0, 1, 2 and so on until read returns a negative number. The last byte is forced
// to zero so that fromUtf8 stops inside the buffer.
template <typename Read>
QStringList names(Read read) {
  QStringList found;
  for (int n = 0;; ++n) {
    std::array<char, kDeviceNameBytes> buffer{};
    if (read(n, buffer.data()) < 0) return found;
    buffer.back() = '\0';
    found << QString::fromUtf8(buffer.data());
  }
}

// The probe's thread.
void probe(const std::shared_ptr<ProbeState>& state) {
  pthread_setname_np(pthread_self(), "device probe");
  ProbedDevices found;
  {
    // One initialisation of PortAudio for the three lists.
    const tnv::platform::PortAudioHold probing;
    found.outputs = names([](int n, char* b) { return dc::getAudioDriverName(0, n, b); });
    found.cardOutputs = names([](int n, char* b) { return dc::getAudioDriverName(1, n, b); });
    found.recorders = names([](int n, char* b) { return dc::getRecorderDriverName(0, n, b); });
  }
  const std::lock_guard<std::mutex> hold(state->lock);
  state->last = std::move(found);
  state->running = false;
}

}  // namespace

void probeDevices() {
  const std::shared_ptr<ProbeState> state = probeState();
  {
    const std::lock_guard<std::mutex> hold(state->lock);
    if (state->running) return;
    state->running = true;
  }
  try {
    std::thread([state] { probe(state); }).detach();
  } catch (...) {
    // std::thread throws when no thread can be started. Without clearing the mark here, every
    // later call would return early as if a probe were still running.
    const std::lock_guard<std::mutex> hold(state->lock);
    state->running = false;
  }
}

bool devicesProbing() {
  const std::shared_ptr<ProbeState>& state = probeState();
  const std::lock_guard<std::mutex> hold(state->lock);
  return state->running;
}

ProbedDevices probedDevices() {
  const std::shared_ptr<ProbeState>& state = probeState();
  const std::lock_guard<std::mutex> hold(state->lock);
  return state->last;
}

}  // namespace turnova
