// A deck's transport: play and pause, the cue button in its four modes, seeking on the beat,
// the tempo and beat grid, stored cue points and loops, the speed with its glide target and the
// decks that follow it, and key lock.
//
// Threads: the window thread only; the engine player takes every change through its parameters.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "deckcore/player_parameters.h"
#include "effects/effect_group.h"
#include "frontend/energy_tempo_job.h"
#include "frontend/front_end_settings.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"
#include "library/tags/id3_tag.h"
#include "utils/spectrum/fft.h"

namespace deckcore {

namespace {
constexpr double kMinimumBpm = 10.0;
}

const FrontEndSettings& TurnovaPlayer::settings() const {
  static const FrontEndSettings defaults;
  return owner->settings ? *owner->settings : defaults;
}

double TurnovaPlayer::getEngineParameter(int id, int index) {
  Player* p = currentPlayer;
  return p ? p->getParameter(id, index) : 0.0;
}

void TurnovaPlayer::setEngineParameter(int id, double value, double extra) {
  if (Player* p = currentPlayer) p->setParameter(id, value, extra);
}

double TurnovaPlayer::getTrackSampleRate() {
  const double rate = getEngineParameter(kPlayerFileRate);
  return rate < 5000.0 ? 44100.0 : rate;
}

void TurnovaPlayer::togglePlay() {
  playPressed = true;
  // The deck keeps playing when the held cue is let go.
  if (cueHeld) return;
  const bool playing = isPlaying();
  if (startupTime > 0 && !playing && jogState != 5 && jogState != 3) setJogState(6, startupTime, 0, 0);
  if (brakeTime > 0 && playing && jogState != 6 && jogState != 3) {
    setJogState(5, brakeTime, 0, 0);  // pauses when it ends
    return;
  }
  if (jogState == 3) {
    scratchStartedPlayback = false;  // the deck plays on after the scratch
    return;
  }
  if (settings().cueMode == 0 && playing) cuePoint = getPositionMs();
  if (!hasPlayed && !playing) {
    hasPlayed = true;
    firstPlayTime = static_cast<int64_t>(std::time(nullptr));
  }
  setEngineParameter(kPlayerPlayState, 1.0 - getEngineParameter(kPlayerPlayState), 0);
}

void TurnovaPlayer::pressCue() {
  cueHeld = true;
  const int mode = settings().cueMode;
  if (mode == 0) {
    if (isPlaying()) {
      setEngineParameter(kPlayerPlayState, 0, 0);
      setPositionMs(false, cuePoint);
    } else {
      setPositionMs(false, std::fabs(getPositionMs() - cuePoint) < 1.0 ? 0.0 : cuePoint);
    }
    return;
  }
  if (mode < 1 || mode > 3) return;
  const double position = getPositionMs();
  if (!isPlaying() && position < getLengthMs()) {
    if (std::fabs(position - cuePoint) < 10.0) {
      setEngineParameter(kPlayerPlayState, 1, 0);  // preview while held
      playPressed = false;
    } else {
      cuePoint = position;
    }
  } else {
    setEngineParameter(kPlayerPlayState, 0, 0);
    setPositionMs(false, cuePoint);
  }
}

void TurnovaPlayer::releaseCue() {
  cueHeld = false;
  const int mode = settings().cueMode;
  if (mode < 1 || mode > 3) return;
  if (getEngineParameter(kPlayerPlayState) == 1.0 && !playPressed) {
    setEngineParameter(kPlayerPlayState, 0, 0);
    setPositionMs(false, cuePoint);
  }
}

// How much louder the `n` blocks from `block` on are than the `n` before it, nearer blocks
// weighing more (window: the blocks the weights fall over).
double TurnovaPlayer::onsetScore(int block, int n, double window) {
  auto level = [&](int j) { return j < 0 ? 0.0 : getEngineParameter(kPlayerDetailLevel, j); };
  double before = 0, after = 0;
  for (int m = 0; m < n; ++m) {
    const double w = 1.0 - m / window;
    before += level(block - n + m) * w;
    after += level(block + m) * w;
  }
  return after - before;
}

void TurnovaPlayer::setPositionMs(bool snap, double target) {
  if (liveInput) return;
  if (snap) {
    const double bpmNow = getBpm(false, false, 0, true);
    const double beat = 60000.0 / bpmNow;
    const double position = getPositionMs();
    if (!isPlaying()) {
      // Onto the strongest onset near the target: first over four-beat windows, then one beat.
      const double r = getEngineParameter(kPlayerDetailBlocks);
      if (r > 0) {
        double best = target * r / 1000.0;
        const double coarse = 4.0 * beat * r / 1000.0;
        const int n = static_cast<int>(coarse);
        double bestScore = 0;
        const int first = static_cast<int>((target - 6.0 * beat) * r / 1000.0);
        const int end = static_cast<int>((target + 6.0 * beat) * r / 1000.0);
        for (int i = first; i < end; ++i) {
          const double s = onsetScore(i, n, coarse);
          if (s > bestScore) {
            bestScore = s;
            best = i;
          }
        }
        const double fine = beat * r / 1000.0;
        const int nb = static_cast<int>(fine);
        bestScore = 0;
        const int from = static_cast<int>(best - fine), to = static_cast<int>(best + fine);
        double refined = best;
        for (int j = from; j < to; ++j) {
          const double s = onsetScore(j, nb, fine);
          if (s > bestScore) {
            bestScore = s;
            refined = j;
          }
        }
        target = refined * 1000.0 / r;
      }
    } else {
      // Whole steps of two beats (four above 150 BPM), twice that for jumps over 30 s: the deck
      // keeps its beat phase.
      double step = bpmNow >= 150.0 ? 4.0 : 2.0;
      if (std::fabs(target - position) > 30000.0) step *= 2.0;
      const double jump = step * beat;
      target = position + std::trunc((target - position) / jump) * jump;
    }
  }
  setEngineParameter(kPlayerPosition, target * getTrackSampleRate() / 1000.0, 0);
  lastSeekTime = owner->clock();
}

double TurnovaPlayer::getBpm(bool timesSpeed, bool force, double speedValue, bool useLive) {
  double v = bpm;
  Player* engine = currentPlayer;
  bool done = false;
  if (useLive && liveInput) {
    fft* detector = effects ? effects->getSpectrum() : nullptr;
    v = detector ? detector->getBpm() : 0.0;
    if (v > 10.0) {
      if (detector->getBeatPosition() > 12 && bpmConfidence < 200) bpm = v;
      return v;
    }
    done = true;
  }
  if (!done && beatMarks.size() >= 2) {
    const double p = getPositionMs();
    size_t k = 1;
    for (size_t i = 0; i < beatMarks.size(); ++i)
      if (beatMarks[i] > p) {
        k = std::max<size_t>(i, 1);
        break;
      }
    const double d = beatMarks[k] - beatMarks[k - 1];
    // The beats between the two marks, rounded to whole bars of four. Marks closer than an
    // eighth of a bar (or equal) give no bar at all: the stored tempo stands.
    const double q = bpm > 0 ? std::floor(d / (60000.0 / bpm) * 0.25 + 0.5) * 4.0 : 0.0;
    if (d > 0 && q > 0) v = 60000.0 / (d / q);
  } else if (!done && beatMarks.empty() && engine) {
    const double tempo = engine->getBeatParameter(0, 0);
    const double confidence = engine->getBeatParameter(1, 0);
    auto adopt = [&] {
      // An analysis that found no tempo offers nothing to keep; one unsure enough to have given
      // way to the energy-peak estimate does not come back.
      if (tempo <= 0 || bpmConfidence >= 200 || confidence < bpmConfidence || energyTempoTaken) return;
      bpmConfidence = static_cast<int>(confidence);
      bpm = tempo;
      if (confidence > 40 && tag) tag->setBpmNumber(tempo);
    };
    if ((useLive && confidence > 40) || force) {
      v = tempo;
      adopt();
    } else {
      adopt();
      v = bpm;
    }
  }
  if (timesSpeed && !liveInput) {
    const double engineSpeed = engine ? getEngineParameter(kPlayerSpeed) : speed;
    v *= speedValue != 0 ? speedValue : engineSpeed;
  }
  return v >= kMinimumBpm ? v : kMinimumBpm;
}

void TurnovaPlayer::setBpm(double value, bool writeTag) {
  bpm = value;
  // A tempo set by hand is not replaced by an estimate still to come.
  energyTempoAsked = true;
  if (energyTempoJob_) energyTempoJob_->cancel();
  if (writeTag && tag) tag->setBpmNumber(value);
}

void TurnovaPlayer::updateBeatMarks() {
  Player* engine = currentPlayer;
  if (!engine) return;
  WaveformStore& store = engine->waveformStore();
  store.clearManualMarks();
  const double rate = getTrackSampleRate();
  const float tempo = static_cast<float>(getBpm(false, false, 0, false));
  for (double m : beatMarks)
    if (m > 0) store.addBeatMark(static_cast<int64_t>(rate * m / 1000.0), 999.0f, 0.0f, true, tempo);
}

double TurnovaPlayer::getBeatCounter() {
  Player* engine = currentPlayer;
  if (!engine) return 0;
  const double position = getEngineParameter(kPlayerPosition);
  const double framesPerMs = getEngineParameter(kPlayerFileRate) / 1000.0;
  int n = 0;
  const double r = engine->waveformStore().getBeatPosition(position, true, nullptr, nullptr, nullptr, nullptr, &n);
  if (r < 0 || framesPerMs <= 0) return 0;
  double d = (position - std::floor(r)) / framesPerMs;
  const double beat = 60000.0 / getBpm(false, false, 0, true);
  if (d < 0) {
    n -= 1;
    d += beat;
    if (n <= 0) return d / beat + n + 8;
  }
  return d / beat + n;
}

void TurnovaPlayer::jumpToCuePoint(int n, bool keepPhase) {
  if (n < 1) return;
  cuePoint = static_cast<size_t>(n) <= cuePoints.size() ? cuePoints[n - 1].start : 0.0;
  const double rate = getTrackSampleRate();
  if (getEngineParameter(kPlayerLoopOn) > 0.5 && cuePoint * rate / 1000.0 > getEngineParameter(kPlayerLoopOut))
    exitLoop();
  double target = cuePoint;
  if (keepPhase) {
    const double beat = 60000.0 / getBpm(false, false, 0, true);
    const double position = getPositionMs();
    target = position + std::trunc((cuePoint - position) / beat) * beat;
  }
  setPositionMs(false, target);
}

void TurnovaPlayer::storeLoop(int n) {
  if (n < 1) return;
  if (storedLoops.size() < static_cast<size_t>(n)) storedLoops.resize(n);
  if (!isLoopActive()) return;
  const double framesPerMs = getTrackSampleRate() / 1000.0;
  CuePointRecord& entry = storedLoops[n - 1];
  entry.start = getEngineParameter(kPlayerLoopIn) / framesPerMs;
  entry.end = getEngineParameter(kPlayerLoopOut) / framesPerMs;
  entry.kind = 1;
  entry.set = true;
}

void TurnovaPlayer::recallLoop(int n) {
  if (n < 1 || storedLoops.size() < static_cast<size_t>(n)) return;
  const CuePointRecord& entry = storedLoops[n - 1];
  if (!entry.set || !(entry.start < entry.end)) return;
  const double framesPerMs = getTrackSampleRate() / 1000.0;
  setEngineParameter(kPlayerLoopOn, 0, 0);
  setEngineParameter(kPlayerLoopIn, entry.start * framesPerMs, 0);
  setEngineParameter(kPlayerLoopOut, entry.end * framesPerMs, 0);
  setEngineParameter(kPlayerPosition, entry.start * framesPerMs, 0);
  setEngineParameter(kPlayerLoopOn, 1, 0);
}

double TurnovaPlayer::getSpeed(bool held) { return held && jogState != 0 ? heldSpeed : speed; }

void TurnovaPlayer::applySpeed(double s, double rampMs) {
  speed = s;
  setEngineParameter(kPlayerSpeed, s, getTrackSampleRate() * rampMs / 1000.0);
  applyTempoControl();
}

void TurnovaPlayer::setSpeed(double s, bool setTarget) {
  if (setTarget) speedTarget = s;
  if (jogState != 0) {
    heldSpeed = s;  // the running action restores it when it ends
    return;
  }
  applySpeed(s, 15);
  realignFollowers(false);
}

void TurnovaPlayer::setSpeedTarget(double s) {
  speedTarget = s;
  realignFollowers(true);
}

// Of two decks that follow each other the one with the lower index leads, so a change never
// bounces back.
void TurnovaPlayer::realignFollowers(bool targetOnly) {
  for (int i = 0; i < 4; ++i) {
    TurnovaPlayer* d = owner->players[i];
    if (!d || d == this || d->jogState != 0 || d->syncMaster != this) continue;
    if (syncMaster == d && index > i) break;
    if (std::fabs(d->getBpm(true, false, 0, true) - getBpm(true, false, 0, true)) > 0.01)
      d->syncToDeck(this, targetOnly, false, 4);
  }
}

void TurnovaPlayer::applyTempoControl() {
  if (!tempoControl) {
    setEngineParameter(kPlayerKeyLockTempo, 0, 0);
    return;
  }
  double r = (1.0 - tempoMix) * speed + referenceSpeed * tempoMix;
  if (speed < 0.05) r = speed * r * 20.0;
  r = std::max(r, 0.01);
  setEngineParameter(kPlayerKeyLockTempo, speed > 0 ? r : 0.0, 0);
}

}  // namespace deckcore
