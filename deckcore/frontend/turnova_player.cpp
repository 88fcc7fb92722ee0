// The deck object: construction, output gains and routing, length and position.
#include "frontend/turnova_player.h"
#include "frontend/energy_tempo_job.h"

#include <algorithm>
#include <cmath>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "audio/player/wavo_player.h"
#include "audio/video/cdg_player.h"
#include "audio/video/video_player_avcodec.h"
#include "deckcore/player_parameters.h"
#include "devices/skin_interface.h"
#include "effects/effect_group.h"
#include "effects/timecode_decoder.h"
#include "frontend/turnova_mixer.h"
#include "library/tags/id3_tag.h"

namespace deckcore {

namespace {
// A deck turns its volumes, cue level, side and balances, together with the mixer's faders, into
// targets for its four ramps. The setters that affect gain store their field and end in
// applyGains, which recomputes all targets from scratch, so the order in which values change does
// not matter. The left/right balance goes straight to the ramps instead. Length and position come
// from the engine player, or from the clock or captured frames on live input.
constexpr int kEffectAmpValue = 123;  // the value "effect"; "amp_set" reads the chain's gain
}

TurnovaPlayer::TurnovaPlayer(TurnovaMixer* mixer, int deckIndex) : owner(mixer), index(deckIndex) {
  const double rate = owner->getSampleRate();
  lastSilenceCheck = owner->clock();
  for (auto& r : ramps_) r = std::make_unique<VolumeRamp>(rate);
  effectsOwned_ = std::make_unique<EffectGroup>(rate);
  effects = effectsOwned_.get();
  for (int id : {kChainEqualiser, kChainEcho, kChainLimiter}) effects->setEffectState(id, 1);
  effects->setParameter(kChainLimiter, 9, 0, 1.0);
  effects->setParameter(kChainLimiter, 8, 0, 0.0);
  effects2Owned_ = std::make_unique<EffectGroup>(rate);
  effects2 = effects2Owned_.get();
  // These setters write to all four ramps, so they can run only after the ramps have been made
  // above.
  setVolume(false, 1.0);
  setCueLevel(0.0);
  setBalance(0.5);
  setFrontRearBalance(0.0);
}

TurnovaPlayer::~TurnovaPlayer() {
  energyTempoJob_.reset();  // its thread reads nothing of the deck, but ends before the deck
  sourceLoaded = false;
  // Unloading closes the engine player, so it must come before the players are destroyed. The
  // shared pointer is then cleared before the objects it may point to go.
  if (tag) unloadTrack();
  currentPlayer = nullptr;
  videoPlayer_.reset();
  karaokePlayer_.reset();
  streamingPlayer_.reset();
  memoryPlayer_.reset();
  tag.reset();
}

double TurnovaPlayer::crossfaderGain() const {
  return owner->getCrossfaderGain(owner->getCrossfader(false), -1, crossfaderSide);
}

void TurnovaPlayer::applyGains() {
  const double s = frontRearBalance;
  // One side stays full while the other fades: 0.25 gives front 1 and rear 0.5, 0.75 gives front
  // 0.5 and rear 1, and the middle gives both in full.
  const double front = s < 0.5 ? 1.0 : 1.0 - 2.0 * (s - 0.5);
  const double rear = s < 0.5 ? 2.0 * s : 1.0;
  const double x = crossfaderGain(), m = owner->getMasterVolume();
  const double mainTarget = x * m * volume * front;
  ramps_[kRampMain]->setTarget(mainTarget);
  // Mix pair 2 follows the same rule as mix pair 1, so a deck routed there is heard.
  const double pairTarget = s == 0.0 ? m * rearVolume : x * m * volume * rear;
  ramps_[kRampMix1]->setTarget(pairTarget);
  ramps_[kRampMix2]->setTarget(pairTarget);
  // The headphones get the larger of the two paths, not their sum: a cue master of 0.8 on a main
  // target of 0.5 gives 0.4 and beats a cue level of 0.2.
  const double h = owner->getCueMasterVolume() * mainTarget;
  double c = cueLevel;
  SkinInterface* surface = owner->skinInterface;
  if (owner->cuePreFx && index >= 0 && surface && surface->skin)
    c *= surface->getValue(kEffectAmpValue, "amp_set", index);
  ramps_[kRampHeadphones]->setTarget(std::max(h, c));
}

void TurnovaPlayer::setVolume(bool rear, double value) {
  (rear ? rearVolume : volume) = value;
  applyGains();
}

double TurnovaPlayer::getMainGain() const { return crossfaderGain() * owner->getMasterVolume() * volume; }

void TurnovaPlayer::setCueLevel(double level) {
  // A toggle on a deck cued at 0.7 gives 0, and the next one returns to 0.7, since an off level is
  // never remembered. The fallback of 1.0 covers a remembered level of 0.
  if (level < 0.0) level = cueLevel > 0.0 ? 0.0 : (lastCueLevel > 0.0 ? lastCueLevel : 1.0);
  cueLevel = level;
  if (level > 0.0) lastCueLevel = level;
  // Storing the same volume again is just the way to run applyGains.
  setVolume(false, volume);
}

void TurnovaPlayer::setBalance(double b) {
  balance = b;
  for (auto& r : ramps_) r->setBalance(b);
}

void TurnovaPlayer::setFrontRearBalance(double s) {
  frontRearBalance = s;
  setVolume(false, volume);
}

void TurnovaPlayer::setCrossfaderSide(int side) {
  crossfaderSide = side;
  if (owner->crossfadersLocked) videoCrossfaderSide = side;
  setVolume(false, volume);
}

void TurnovaPlayer::setVideoCrossfaderSide(int side) {
  videoCrossfaderSide = side;
  setVolume(false, volume);
}

void TurnovaPlayer::setSampleRate(double rate) {
  // The atomic pointer is read once, so the null test and the call use the same player.
  if (Player* p = currentPlayer) p->setParameter(kPlayerOutputRate, rate, 0);
  // Both chains: the second one runs mix pair 1's effects and must not keep an old rate.
  effects->setSampleRate(rate);
  effects2->setSampleRate(rate);
  for (auto& r : ramps_) r->setSampleRate(rate);
}

double TurnovaPlayer::getLengthMs() {
  if (liveInput) return kLiveInputLengthMs;
  const double frames = getEngineParameter(kPlayerLength);
  // Without a player the engine value is 0, and callers get a length of 1 ms that they can divide
  // by.
  if (frames <= 0.0) return 1.0;
  return frames / (getTrackSampleRate() / 1000.0);
}

double TurnovaPlayer::getPositionMs() {
  if (liveInput) {
    if (liveStoreSampleRate > 0) return capturedFrames / (liveStoreSampleRate / 1000.0);
    // With no store to count frames, the position is the clock wrapped at the one-hour live
    // length, so it stays below getLengthMs.
    return std::fmod(owner->clock(), kLiveInputLengthMs);
  }
  return getEngineParameter(kPlayerPosition) / (getTrackSampleRate() / 1000.0);
}

}  // namespace deckcore
