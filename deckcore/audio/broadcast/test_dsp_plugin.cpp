// A broadcast plug-in for the tests: it counts what the host calls and remembers the window
// handle it was given. The counters are read through dlsym.
#include "audio/broadcast/winamp_dsp.h"

extern "C" {
__attribute__((visibility("default"))) int testInitCalls = 0;
__attribute__((visibility("default"))) int testQuitCalls = 0;
__attribute__((visibility("default"))) int testSampleCalls = 0;
__attribute__((visibility("default"))) int testFramesSeen = 0;
__attribute__((visibility("default"))) int testLastFrames = 0;
__attribute__((visibility("default"))) short testFirstSample = 0;
__attribute__((visibility("default"))) void* testWindow = nullptr;
}

namespace {

int init(WinampDspModule* m) {
  ++testInitCalls;
  testWindow = m->parentWindow;
  return 0;
}
int modifySamples(WinampDspModule*, short* samples, int frames, int, int, int) {
  if (testSampleCalls++ == 0) testFirstSample = samples[0];
  testLastFrames = frames;
  testFramesSeen += frames;
  return frames;
}
void quit(WinampDspModule*) { ++testQuitCalls; }

WinampDspModule module = {"test module", nullptr, nullptr, nullptr, init, modifySamples, quit, nullptr};
WinampDspModule* getModule(int index) { return index == 0 ? &module : nullptr; }
WinampDspHeader header = {kDspHeaderVersion, "test plug-in", getModule};

}  // namespace

extern "C" __attribute__((visibility("default"))) WinampDspHeader* winampDSPGetHeader2() { return &header; }
