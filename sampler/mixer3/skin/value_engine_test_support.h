/*
 * Lets value engine tests run on records they fill themselves. The fixture installs its fake
 * sources, simulated clock and fake engine, and puts the shared program state back before and
 * after each test. Readings come from the maps and fields a test sets, while settings are written
 * as text to one list, so a test can check both what was called and in which order.
 */
#pragma once
// Stand-ins for the value engine's tests: the engine (FakeEngine), the neighbours' records
// (FakeValueSources), a simulated clock, and the deck records, mixer and settings put back to
// their start values around each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "decks/deck_state.h"
#include "decks/fake_engine.h"
#include "decks/mixer_state.h"
#include "decks/transport_state.h"
#include "effects/lfo.h"
#include "shell/exact_time.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "skin/scripting.h"
#include "skin/value_engine.h"

namespace turnova::testing {

// What is not overridden here, such as loopStartMs, pluginText, recordedBytes and
// resetEffectParameter, still runs the plain source. A test reaching those works on the real
// neighbours.
struct FakeValueSources : ValueEngineSources {
  std::map<QString, EffectParameterRange> effects;  // every deck alike
  std::map<QString, EffectSwitch> switches;
  std::map<int, double> loopBeatsOf;
  std::map<int, bool> loopActiveOf;
  std::map<int, int> presets, current;
  std::map<std::pair<int, int>, int> effectStates;  // (chain, effect)
  std::map<int, SampleSlotReading> sampleSlots;
  std::map<std::pair<int, int>, double> samplerParameters;  // (slot, id)
  double cpu = 0, battery = 1;
  int recordingPair = -1, recordingMode = 0;
  double scriptResult = 0;
  QStringList scripts;

  std::optional<EffectParameterRange> effectParameter(int, const QString& name) override {
    // The deck is ignored and the name must match in case, unlike effectRecord below.
    const auto it = effects.find(name);
    return it == effects.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<EffectSwitch> effectRecord(int, const QString& name) override {
    // Goes through the map in key order, so of two names differing only in case the first in sort
    // order wins.
    for (const auto& [n, s] : switches)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return s;
    return std::nullopt;
  }
  // The index operator adds missing entries, so a deck or slot the test did not set reads as 0,
  // false or an empty reading.
  double loopBeats(int deck) override { return loopBeatsOf[deck]; }
  bool loopActive(int deck) override { return loopActiveOf[deck]; }
  int nbPresets(int, int slot) override { return presets[slot]; }
  int currentPreset(int, int slot) override { return current[slot]; }
  int effectState(int chain, int effect) override { return effectStates[{chain, effect}]; }
  int vinylQualityMax(int) override { return 0; }
  double cpuUsage() override { return cpu; }
  double batteryStatus() override { return battery; }
  SampleSlotReading sampleSlot(int slot) override { return sampleSlots[slot]; }
  double samplerVolume(int, int) override { return 0; }
  // Makes the answer show what was asked: slot 3, band 2 reads as 32.
  double samplerEq(int slot, int band) override { return slot * 10 + band; }
  double samplerParameter(int slot, int id) override { return samplerParameters[{slot, id}]; }
  bool samplerWindowVisible() override { return false; }
  int liveRecording(int, int& mode) override {
    mode = recordingMode;
    return recordingPair;
  }
  double runScript(const QString& script, int, bool) override {
    scripts << script;
    return scriptResult;
  }

  // Setting: every change is noted as "name(arguments)".
  QStringList changes;
  bool setEffectParameter(int deck, const QString& name, double value, bool send) override {
    const auto it = effects.find(name);
    if (it == effects.end()) return false;
    // Clamped before it is noted, so the list shows the stored value: 1.5 in a range of 0..1 is
    // noted as 1. An unknown name is not noted at all.
    it->second.value = std::clamp(value, it->second.minimum, it->second.maximum);
    changes << QStringLiteral("effect(%1,%2,%3,%4)").arg(deck).arg(name).arg(it->second.value).arg(send);
    return true;
  }
  void setSampleSlot(int slot, const QString& property, double value) override {
    changes << QStringLiteral("slot(%1,%2,%3)").arg(slot).arg(property).arg(value);
  }
  void samplerSetEq(int slot, int band, double value) override {
    changes << QStringLiteral("eq(%1,%2,%3)").arg(slot).arg(band).arg(value);
  }
  void setPreset(int deck, int slot, int preset) override {
    changes << QStringLiteral("preset(%1,%2,%3)").arg(deck).arg(slot).arg(preset);
  }
  void setMasterToHeadphones(int mode) override { changes << QStringLiteral("headphones(%1)").arg(mode); }
  void runScriptWithValue(const QString& script, double value, int player) override {
    changes << QStringLiteral("script(%1,%2,%3)").arg(script).arg(value).arg(player);
  }
  bool scrollList(const QString& list, bool down) override {
    changes << QStringLiteral("%1(%2)").arg(down ? "MoveDown" : "MoveUp", list);
    return true;
  }
};

class ValueEngineTest : public ::testing::Test {
 protected:
  // The members exist before this body runs, so the address of sources is already valid when it is
  // installed.
  ValueEngineTest() : clockScope(clock) {
    setValueEngineSources(&sources);
    resetState();
    // Has to follow resetState, which replaces the whole settings record.
    settings.sampleRate = 44100;
  }
  ~ValueEngineTest() override {
    // Taken out in the destructor body, while sources still exists; afterwards the global pointer
    // would refer to a destroyed member.
    setValueEngineSources(nullptr);
    resetState();
  }
  // Resets only what is listed here. A test that changes other global state has to restore it
  // itself, or the next test inherits it.
  static void resetState() {
    for (DeckState& d : players) d = DeckState{};
    settings = Settings{};
    crossfaderPos = crossfaderTarget = 0.5;
    crossfaderSteepness = cueMasterVolume = 0;
    activeDeck = splitCueMode = 0;
    cpuLoadSmoothed = 0;
    masterLevels = {};
    scriptVars.clear();
    lfos = {};
    brakeSpeed = startupSpeed = {};
  }

  // The order of declaration matters: clock must be constructed before clockScope, which takes it,
  // and is destroyed after it.
  SimulatedExactClock clock{100000};
  ScopedExactClock clockScope;
  FakeValueSources sources;
  FakeEngine engine;
};

}  // namespace turnova::testing
