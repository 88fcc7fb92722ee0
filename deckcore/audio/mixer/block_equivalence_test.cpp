// The block path against a straightforward per-frame reference: the same exports and the same
// parameter changes (at frames every buffer size shares), rendered once through the mix in
// driver buffers of 64, 256 and 1024 frames, once frame by frame with each player rendering a
// block of one, each deck's chain and ramps stepped per sample. Both keep the driver's
// once-a-buffer bookkeeping (loading pace, tempo feed) at the same buffer length, so the only
// difference is how the frames are scheduled; they must agree within one 16-bit step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/mixer/engine_state.h"
#include "audio/loading/track_loading.h"
#include "audio/mixer/mixer_test_support.h"
#include "audio/output/asio_output.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "deckcore/deck.h"
#include "effects/effect_group.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

constexpr int kShared = 1024;  // every change falls on a frame all buffer sizes start a buffer at
constexpr int64_t kFrames = 5 * 44100 / kShared * kShared;

// Tones, a sweep of high partials and a little noise: every filter tap matters.
const std::string& musicFile() {
  static const std::string path = wavFile("equivalence.wav", synth(44100 * 12, 2, [](int64_t f, int c) {
    const double t = f / 44100.0;
    static uint32_t seed = 1;
    seed = seed * 1664525u + 1013904223u;
    return 7000 * std::sin(2 * std::numbers::pi * 220 * t + c) + 3000 * std::sin(2 * std::numbers::pi * 4100 * t) +
           1500 * std::sin(2 * std::numbers::pi * (9000 + 300 * t) * t + c) + (static_cast<int>(seed >> 20) - 2048);
  }), 2);
  return path;
}

struct Change {
  int64_t frame;  // a multiple of kShared
  std::function<void()> apply;
};

struct Scenario {
  std::string name;
  bool streaming = false;
  std::function<void()> start;  // after the load, before the first frame
  std::vector<Change> changes;
};

void set(int id, double value, int extra = 0) { dsp_asio_setPlayerParameter(0, id, value, 0, extra); }

void loadDeck(bool streaming) {
  // Fresh output chains: their filters' state must not run over from the render before.
  deleteOutputChains();
  createOutputChains(44100.0, false);
  // No loading thread: a streaming deck loads from its own render path, frame-exactly.
  setTrackLoadingOption(false);
  if (trackLoadingRuns()) stopTrackLoading();
  dsp_asio_initPlayer(0, 0, 0, 60.0);
  const std::u16string wide(musicFile().begin(), musicFile().end());
  if (streaming) {
    // A small ring is the slot's own memory (62500 frames, 1.4 s): 5 s wrap it three times.
    ASSERT_EQ(dsp_asio_setPlayerBuffer(0, 62500 * 4), 0);
    ASSERT_EQ(dsp_asio_setPlayer2(0, 16384, 35, wide.data(), static_cast<int>(wide.size()), 0, 0), 0);
    for (int i = 0; i < 1000 && dsp_asio_getPlayerParameter(0, 28, 0, 0) >= 2; ++i) {
    }
  } else {
    const double bytes = dsp_asio_setPlayer(0, wide.data(), static_cast<int>(wide.size()), 35, 0, 0.0, 0);
    ASSERT_GT(bytes, 0);
    ASSERT_EQ(dsp_asio_setPlayerBuffer(0, static_cast<int64_t>(bytes)), 0);
    loadWholeTrack(0);
  }
  dsp_asio_setVolumes(0, 0, 0.8, 0.5f);
  dsp_asio_setVolumes(0, 1, 0.5, 0.5f);
}

// Master and cue pairs of every frame (16-bit range), frame by frame.
std::vector<float> perFrameReference(const Scenario& s, int buffer) {
  cleanEngine();
  loadDeck(s.streaming);
  s.start();
  std::vector<float> out;
  out.reserve(static_cast<size_t>(kFrames) * 4);
  size_t next = 0;
  DeckSlot& d = deckSlot(0);
  for (int64_t f = 0; f < kFrames; ++f) {
    while (next < s.changes.size() && s.changes[next].frame == f) s.changes[next++].apply();
    float L[2] = {}, R[2] = {};
    float l, r;
    d.player.load()->renderFrame(l, r);
    const float preL = l, preR = r;
    if (EffectGroup* chain = d.deckChain) chain->processStereo(&l, &r);
    for (int k = 0; k < 2; ++k) {
      VolumeRamp* ramp = d.gainRamps[k];
      if (!ramp || (ramp->getTarget() == 0.0 && ramp->getGain() == 0.0)) continue;
      L[k] += ramp->processMono(k == 0 ? l : preL);
      R[k] += ramp->processMono(k == 0 ? r : preR);
    }
    for (int k = 0; k < 2; ++k) {
      if (EffectGroup* chain = getOutputChain(k)) {
        chain->processStereo(&L[k], &R[k]);
      } else {
        L[k] = std::clamp(L[k], -32768.0f, 32767.0f);
        R[k] = std::clamp(R[k], -32768.0f, 32767.0f);
      }
      // As a float driver sample and back.
      out.push_back(L[k] * (1.0f / 32768.0f) * 32768.0f);
      out.push_back(R[k] * (1.0f / 32768.0f) * 32768.0f);
    }
    if ((f + 1) % buffer == 0) {
      Player* p = d.player;
      p->tuneLoading(buffer, asioCpuUsage());
      if (EffectGroup* chain = d.deckChain)
        chain->setParameter(1000, 0, 0, p->getParameter(5, 0) * p->getBeatParameter(0, 0));
    }
  }
  cleanEngine();
  return out;
}

std::vector<float> blockPath(const Scenario& s, int buffer) {
  cleanEngine();
  loadDeck(s.streaming);
  s.start();
  DriverMemory memory(tnv::platform::SampleType::Float32, buffer, 4, 0);
  std::vector<float> out;
  out.reserve(static_cast<size_t>(kFrames) * 4);
  size_t next = 0;
  for (int64_t f = 0; f < kFrames; f += buffer) {
    while (next < s.changes.size() && s.changes[next].frame == f) s.changes[next++].apply();
    memory.mix();
    for (int i = 0; i < buffer; ++i)
      for (int c = 0; c < 4; ++c) {
        float v;
        std::memcpy(&v, memory.out[c].data() + 4 * i, 4);
        out.push_back(v * 32768.0f);
      }
  }
  cleanEngine();
  return out;
}

std::vector<Scenario> scenarios() {
  auto speed = [](double x) { return [x] { set(5, x); set(0, 1); }; };
  std::vector<Scenario> list = {
      {"speed 1.0", false, speed(1.0), {}},
      {"speed 1.03", false, speed(1.03), {}},
      {"speed 0.5", false, speed(0.5), {}},
      {"speed 2.0", false, speed(2.0), {}},
      {"speed -1.0", false, [] { set(1, 44100 * 8); set(5, -1.0); set(0, 1); }, {}},
      // 700.3 frames: the loop's end falls anywhere inside a block.
      {"loop across block edges", false, [] {
         set(13, 30000.0); set(14, 700.3); set(15, 30700.3); set(5, 1.03); set(0, 1);
       }, {{kShared * 20, [] { set(16, 1); }}, {kShared * 150, [] { set(16, 0); }}}},
      {"jump with crossfade", false, speed(1.03),
       {{kShared * 30, [] { set(1, 44100 * 3.3); }}, {kShared * 90, [] { set(1, 1000.25); }}}},
      {"pause and play fades", false, speed(1.0),
       {{kShared * 40, [] { set(0, 0); }}, {kShared * 70, [] { set(0, 1); }}, {kShared * 150, [] { set(0, 0); }}}},
      {"audition", false, [] { set(1, 44100 * 2); },
       {{kShared * 10, [] { set(0, 2); }}, {kShared * 80, [] { set(0, 3); }}, {kShared * 150, [] { set(0, 0); }}}},
      {"key lock 1.25", false, [] { set(5, 1.25); set(44, 1.0); set(0, 1); }, {}},
      {"speed ramp", false, speed(0.9), {{kShared * 50, [] { set(5, 1.1, 3000); }}}},
      {"streaming across the ring's wrap", true, speed(1.03), {}},
      {"volume ramp and balance", false, [] { dsp_asio_setVolumes(0, 0, 0.0, 0.5f); set(5, 1.03); set(0, 1); },
       {{kShared * 30, [] { dsp_asio_setVolumes(0, 0, 1.0, 0.5f); }},
        {kShared * 120, [] { dsp_asio_setVolumes(0, 0, 0.6, 0.2f); }}}},
  };
  return list;
}

class BlockEquivalence : public ::testing::Test {
 protected:
  void SetUp() override { cleanEngine(); }
  void TearDown() override {
    cleanEngine();
    setTrackLoadingOption(true);
  }
};

TEST_F(BlockEquivalence, BlockPathEqualsThePerFrameReference) {
  for (const Scenario& s : scenarios())
    for (int buffer : {64, 256, 1024}) {
      const std::vector<float> want = perFrameReference(s, buffer);
      const std::vector<float> got = blockPath(s, buffer);
      ASSERT_EQ(got.size(), want.size()) << s.name;
      double worst = 0.0, loudest = 0.0;
      int64_t at = -1;
      for (size_t i = 0; i < want.size(); ++i) {
        const double d = std::fabs(static_cast<double>(got[i]) - want[i]);
        if (d > worst) worst = d, at = static_cast<int64_t>(i / 4);
        loudest = std::max(loudest, std::fabs(static_cast<double>(want[i])));
      }
      EXPECT_LE(worst, 1.0) << s.name << " at buffers of " << buffer << ", frame " << at;
      EXPECT_GT(loudest, 1000.0) << s.name << ": the scenario must be heard";
    }
}

}  // namespace
}  // namespace deckcore
