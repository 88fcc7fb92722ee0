#pragma once
// Shared by the mixer tests: an engine returned to its start state, tone files, a Goertzel
// level and driver buffers of any sample type.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/driver_mix.h"
#include "audio/mixer/engine_state.h"
#include "audio/player/player_test_support.h"
#include "deckcore/deck.h"
#include "effects/effect_group.h"

namespace deckcore::test {

// A device callback's block mixed as the driver's buffers, as the device paths hand it over.
inline void mixDeviceBlock(const tnv::platform::AudioBlock& block) {
  DriverBuffers b;
  b.outputType = b.inputType = block.type;
  b.frames = block.frames;
  b.outputs = block.outputs;
  b.outputChannels = block.outputChannels;
  b.inputs = block.inputs;
  b.inputChannels = block.inputChannels;
  mixDriverBuffers(b);
}

// Waits while another thread works through a fixed amount (a non-real-time device's blocks, an
// analysis). Bounded only to turn a hang into a failure: under the race detector on a loaded
// machine the work runs far below real time.
inline bool waitWhile(const std::function<bool()>& busy) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (busy()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Every slot closed, deleted and dismantled; routing, options and feeds as after start.
inline void cleanEngine() {
  resetEngineState();
  for (int n = 0; n < kDeckSlots; ++n) {
    dsp_asio_closePlayer(n, 1);
    dsp_asio_setPlayerBuffer(n, 0);
    dsp_asio_destroyPlayer(n);
    dsp_asio_setLiveRecording(n < 4 ? n : 0, -1, 0);
  }
  // The preview slot keeps its ramps through destroy: silence them.
  for (int k = 0; k < kOutputPairs; ++k) dsp_asio_setVolumes(kPreviewSlot, k, 0.0, 0.5f);
  for (int k = 0; k < 4; ++k) channelSlot(k) = {2 * k, 2 * k + 1, 2 * k, 2 * k + 1};
  MixOptions& o = mixOptions();
  o.monoEffects = false;
  o.cueAfterEffects = false;
  o.masterToHeadphonesMode = 0;
  o.masterToHeadphonesLevel = 0.0;
  o.monoRecording = false;
  setRecorderFeed(nullptr);
  setBroadcastFeed(nullptr);
  setRecordSource(-1, -1);
  for (int d = 0; d < 4; ++d) {
    deckSlot(d).finalScratchInput = 0;
    deckSlot(d).msPinkyInput = 0;
    deckSlot(d).timecodeHold = 0;
  }
}

// A stereo tone file at 44100 Hz (the right channel half a radian ahead).
// Deck and output chains clip, and behind a clip they remove DC; tests that compare exact
// levels or constant inputs switch the DC filter off so the chains pass what they are sent.
inline void outputChainsWithoutDcFilter() {
  for (int pair = 0; pair < 2; ++pair)
    if (EffectGroup* chain = getOutputChain(pair)) chain->setEffectState(kEffectDcFilter, 0);
  for (int deck = 0; deck < 4; ++deck)
    if (EffectGroup* chain = deckSlot(deck).deckChain) chain->setEffectState(kEffectDcFilter, 0);
}

inline std::string toneFile(const std::string& name, double hz, double amplitude, int frames = 44100) {
  return wavFile(name, sine(frames, 2, hz, amplitude), 2);
}

// Decodes the whole file of the player in slot n. A loading step gives 0 also when the loading
// thread holds the decode lock, loading the same file, so a 0 ends the wait only once every
// frame is in memory.
inline void loadWholeTrack(int n) {
  while (dsp_asio_getPlayerParameter(n, 28, 0, 0) > 0 ||
         dsp_asio_getPlayerParameter(n, 7, 0, 0) < dsp_asio_getPlayerParameter(n, 2, 0, 0)) {
  }
}

// Loads a file into slot n through the exports and plays it at normal speed.
inline void loadAndPlay(int n, const std::string& path) {
  const std::u16string wide(path.begin(), path.end());
  const double bytes = dsp_asio_setPlayer(n, wide.data(), static_cast<int>(wide.size()), 35, 0, 0.0, 0);
  ASSERT_GT(bytes, 0) << path;
  ASSERT_EQ(dsp_asio_setPlayerBuffer(n, static_cast<int64_t>(bytes)), 0);
  loadWholeTrack(n);
  dsp_asio_setPlayerParameter(n, 0, 1.0, 0, 0);
}

// Level of frequency hz in every stride-th value from first (Goertzel, normalised).
inline double toneLevel(const std::vector<float>& v, int first, int stride, double hz, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate, coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  int n = 0;
  for (size_t i = first; i < v.size(); i += stride, ++n) {
    const double s0 = v[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return n ? std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) * 2 / n : 0.0;
}

// Non-interleaved driver buffers of one type: outputs and inputs channels of frames frames.
struct DriverMemory {
  tnv::platform::SampleType type;
  int frames;
  std::vector<std::vector<unsigned char>> out, in;
  std::vector<void*> outPointers;
  std::vector<const void*> inPointers;

  DriverMemory(tnv::platform::SampleType t, int frameCount, int outputs, int inputs)
      : type(t), frames(frameCount), out(outputs), in(inputs) {
    const int bytes = tnv::platform::bytesPerSample(t);
    for (auto& c : out) outPointers.push_back((c.assign(size_t(frames) * bytes, 0), c.data()));
    for (auto& c : in) inPointers.push_back((c.assign(size_t(frames) * bytes, 0), c.data()));
  }
  void mix() {
    DriverBuffers b;
    b.outputType = b.inputType = type;
    b.frames = frames;
    b.outputs = outPointers.data();
    b.outputChannels = static_cast<int>(out.size());
    b.inputs = inPointers.data();
    b.inputChannels = static_cast<int>(in.size());
    mixDriverBuffers(b);
  }
};

}  // namespace deckcore::test
