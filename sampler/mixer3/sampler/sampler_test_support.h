#pragma once
// Shared set-up of the sampler tests: the deck fixture (records, settings, the deck engine
// stand-in, a simulated clock, a log folder), the sampler stand-in, and slot objects made anew.
#include "decks/deck_test_support.h"
#include "sampler/fake_sampler_engine.h"
#include "sampler/sample_slot.h"
#include "shell/sound_engine.h"

namespace turnova::testing {

class SamplerTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    for (auto& s : samples) s.reset();
    samplerStarted = false;
    soundEngineRunning = false;
    userSettingsDir = dir.path() + "/settings/tester";
    QDir().mkpath(userSettingsDir);
  }
  void TearDown() override {
    for (auto& s : samples) s.reset();
    samplerStarted = false;
    DeckTest::TearDown();
  }
  // A slot holding a loaded file of that many frames at 44.1 kHz.
  CSample& loadedSlot(int slot, const QString& path, double frames = 441000) {
    initSampler();
    CSample& s = sample(slot);
    s.LoadSample(path);
    sampler.parameters[{slot, 4}] = 44100;
    sampler.parameters[{slot, 2}] = frames;
    return s;
  }

  FakeSamplerEngine sampler;
};

}  // namespace turnova::testing
