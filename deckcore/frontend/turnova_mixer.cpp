// The mixer state: volumes, cue and crossfaders, and the decks they drive.
#include "frontend/turnova_mixer.h"

#include <algorithm>
#include <cmath>

#include "audio/sampler/sampler.h"
#include "deckcore/player_parameters.h"
#include "effects/effect_group.h"
#include "frontend/turnova_player.h"
#include "platform/system/monotonic_clock.h"

namespace deckcore {

// Fader and volume changes are stored here first, then pushed out by reapplyDecks, which has each
// deck set its own volume again and so recompute its ramp targets. The decks read the stored
// values back through their pointer to this object, so a value must be stored before the push.
// Empty deck slots are skipped, so the setters and initEqType also work before createDecks has
// run.
TurnovaMixer::TurnovaMixer() : clock([] { return tnv::platform::monotonicMs(); }) { initEqType(); }

TurnovaMixer::~TurnovaMixer() { destroyDecks(); }

void TurnovaMixer::createDecks() {
  destroyDecks();
  for (int n = 0; n < 4; ++n) players[n] = new TurnovaPlayer(this, n);
  ownsDecks_ = true;
  players[0]->setVideoCrossfaderSide(1);
  players[1]->setVideoCrossfaderSide(2);
  players[0]->setCrossfaderSide(1);
  players[1]->setCrossfaderSide(2);
  initEqType();
}

void TurnovaMixer::destroyDecks() {
  if (!ownsDecks_) return;
  for (TurnovaPlayer*& deck : players) {
    delete deck;
    deck = nullptr;
  }
  ownsDecks_ = false;
}

void TurnovaMixer::reapplyDecks() {
  for (TurnovaPlayer* deck : players)
    if (deck) deck->setVolume(false, deck->volume);
}

void TurnovaMixer::setSampleRate(MixerDevice* from, double rate) {
  // A null device passes as the main output here, but with the external mixer it serves no deck
  // and changes no rate.
  if (!useExternalMixer && from && !from->isMainOutput()) return;
  for (int n = 0; n < 4; ++n) {
    if (useExternalMixer && !(from && from->servesDeck(n))) continue;
    if (players[n]) players[n]->setSampleRate(rate);
    deckSampleRates_[n] = rate;
    // The common rate, which the master chain and the sampler run at, follows deck 0 alone.
    if (n == 0) sampleRate_ = rate;
  }
  if (masterEffects) masterEffects->setSampleRate(sampleRate_);
  if (sampler) sampler->setSampleRate(sampleRate_);
}

double TurnovaMixer::getCpuUsage() const {
  double sum = 0;
  for (const MixerDevice* d : audioDevices)
    if (d && d->isOpen()) sum += d->loadFigure();
  return sum;
}

void TurnovaMixer::setMasterVolume(double v) {
  masterVolume_ = v;
  reapplyDecks();
}

void TurnovaMixer::setCueMasterVolume(double v) {
  cueMasterVolume_ = v;
  reapplyDecks();
}

double TurnovaMixer::getCueAllChannels() const { return players[0] ? players[0]->lastCueLevel : 1.0; }

void TurnovaMixer::setCueAllChannels(double v) {
  // The floor keeps a cued deck cued: a level of 0 would switch its cue off in setCueLevel.
  v = std::max(v, 0.05);
  for (TurnovaPlayer* deck : players) {
    if (!deck) continue;
    deck->lastCueLevel = v;
    if (deck->cueLevel > 0.0) deck->setCueLevel(v);
  }
}

void TurnovaMixer::setCrossfader(bool target, double position) {
  if (crossfaderDisabled && !automixRunning) {
    crossfader_ = crossfaderTarget_ = 0.5;
    reapplyDecks();
  } else if (target) {
    // Gains come from the current position alone, so a new target needs no push to the decks.
    crossfaderTarget_ = position;
  } else {
    crossfader_ = position;
    reapplyDecks();
  }
  if (videoCrossfaderFollows) setVideoCrossfader(position, target);
}

void TurnovaMixer::setVideoCrossfader(double position, bool target) {
  (target ? videoCrossfaderTarget_ : videoCrossfader_) = position;
}

double TurnovaMixer::getCrossfaderGain(double x, int type, int side) const {
  if (side <= 0) return 1.0;
  if (type < 0) type = crossfaderType;
  // At curve 0.1 k is 2, so type 1 at position 0.25 gives the left side 0.75 × 2, clamped to 1.0,
  // and the right side 0.5.
  const double k = crossfaderCurve * 10.0 + 1.0;
  const bool left = side == 1;
  double g = 0;
  switch (type) {
    case 0: g = (left ? 2.0 - 2.0 * x : 2.0 * x) * k; break;
    case 1: g = (left ? 1.0 - x : x) * k; break;
    case 2: g = (left ? 1.5 - 1.5 * x : 1.5 * x) * k; break;
    // A position outside 0..1 could put a negative number under the root, and clamp would let the
    // resulting NaN through.
    case 3: g = std::sqrt(std::max(0.0, left ? 1.0 - x : x)) * k; break;
    default: return 0.0;
  }
  return std::clamp(g, 0.0, 1.0);
}

void TurnovaMixer::initEqType() {
  eqType = 1;
  for (TurnovaPlayer* deck : players)
    if (deck) deck->effects->setParameter(kChainEqualiser, 8, 0, 1.0);
  if (sampler)
    for (int n = 0; n < 8; ++n) sampler->setEq(n, 8, 1.0);
}

}  // namespace deckcore
