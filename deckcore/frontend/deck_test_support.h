#pragma once
// Test support for a deck at work: an engine player whose transport values are plain numbers
// (detail levels from an array, the beat grid in its real waveform store), and four decks over a
// bare mixer with settings and a clock of the test's own.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/loading/track_loading.h"
#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "frontend/front_end_settings.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"

namespace deckcore::test {

class ValuePlayer : public Player {
 public:
  // Registered with the loading thread only once built, and out of it before its own part
  // goes, as the engine's own players are: the thread never steps a half-built player.
  explicit ValuePlayer(double rate = 44100) : Player(false) {
    values[4] = rate;
    values[2] = rate * 600;
    values[5] = 1.0;
    waveformStore().reset(rate, rate * 600);
    startLoading();
  }
  ~ValuePlayer() override { unregisterPlayer(this); }
  void setParameter(int id, double value, double extra) override {
    values[id] = value;
    if (id == 5) lastRamp = extra;
  }
  double getParameter(int id, int index) override {
    if (id == 18) return index >= 0 && index < static_cast<int>(detail.size()) ? detail[index] : 0.0;
    const auto it = values.find(id);
    return it == values.end() ? 0.0 : it->second;
  }
  double& value(int id) { return values[id]; }

  std::map<int, double> values;
  std::vector<double> detail;
  double lastRamp = 0;
};

struct Decks : ::testing::Test {
  Decks() {
    mixer.clock = [this] { return now; };
    mixer.settings = &settings;
    mixer.createDecks();
    for (int n = 0; n < 4; ++n) mixer.players[n]->currentPlayer = &engines[n];
  }
  ~Decks() override { mixer.destroyDecks(); }
  TurnovaPlayer& deck(int n) { return *mixer.players[n]; }
  ValuePlayer& engine(int n) { return engines[n]; }
  void setPositionMs(int n, double ms) { engines[n].values[1] = ms * 44.1; }
  double positionMs(int n) { return engines[n].values[1] / 44.1; }
  // Hand-set beat marks every beat from 0, numbered by the store.
  void grid(int n, double bpm) {
    deck(n).bpm = bpm;
    deck(n).beatMarks.clear();
    WaveformStore& store = engines[n].waveformStore();
    for (int k = 0; k < 200; ++k) store.addBeatMark(static_cast<int64_t>(k * 44100 * 60.0 / bpm), 999, 0, true, static_cast<float>(bpm));
    store.renumberBeats();
  }

  double now = 100000;
  FrontEndSettings settings;
  ValuePlayer engines[4];
  TurnovaMixer mixer;
};

}  // namespace deckcore::test
