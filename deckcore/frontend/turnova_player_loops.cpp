// A deck's loops: the engine player's own loop (in, length, out, on), or, on live input and on
// vinyl control in absolute mode, the echo of the deck's chain repeating what comes in.
//
// Threads: the window thread only; the engine player and the chain take the values on the audio
// thread.
#include <algorithm>
#include <cmath>

#include "deckcore/player_parameters.h"
#include "effects/advanced_echo.h"
#include "effects/effect_group.h"
#include "effects/timecode_decoder.h"
#include "frontend/front_end_settings.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"

namespace deckcore {

namespace {
// Picks between two ways of looping and keeps both behind one set of calls. An engine loop is in
// and out points in track frames plus an on flag; a chain loop is parameters 1 (length in frames),
// 2 and 3 of the chain's echo. Starting a loop first lets the vinyl setting take the deck out of
// absolute mode, then asks isChainLoopDeck which way applies. By hand, setLoopIn leaves a mark in
// milliseconds that setLoopOut turns into a loop; -1 means no mark. Exiting keeps the engine's in
// and out points, so reloop can return to them.
constexpr int kTrackingMode = 14;  // the decoder's value: 0 absolute

// The echo's line holds five seconds: a longer loop would wrap round into a short one.
double echoLoopFrames(double frames) { return std::min(frames, static_cast<double>(AdvancedEcho::kFrames - 1)); }
}  // namespace

// exact: the tracking mode must be 0 itself (starting a loop), else below 0.5 counts.
bool TurnovaPlayer::isChainLoopDeck(bool exact) {
  if (liveInput) return true;
  if (!vinylControlOn || settings().vcLoopBehavior != 0) return false;
  const double mode = getTimecodeParameter(kTrackingMode);
  return exact ? mode == 0 : mode < 0.5;
}

// Must run before isChainLoopDeck is asked: behaviour 1 moves an absolute decoder to mode 1 and
// behaviour 2 switches vinyl control off, and either way the deck then loops in the engine.
// Behaviour 0 changes nothing, which leaves an absolute deck to the echo.
void TurnovaPlayer::prepareVinylForLoop() {
  if (!vinylControlOn || liveInput) return;
  switch (settings().vcLoopBehavior) {
    case 1:
      if (getTimecodeParameter(kTrackingMode) == 0) setTimecodeParameter(kTrackingMode, 1);
      break;
    case 2: setVinylControl(false, inputIndex); break;
    default: break;
  }
}

bool TurnovaPlayer::isLoopActive() {
  // The echo has no loop flag of its own, so the pair of values startLoop writes (3 at 0, 2 at 1)
  // stands for one, with a little tolerance. Without a chain the answer is false.
  if (isChainLoopDeck(false))
    return effects && effects->getParameter(kChainEcho, 3, 0) <= 0.001 && effects->getParameter(kChainEcho, 2, 0) >= 0.999;
  return getEngineParameter(kPlayerLoopOn) > 0.5;
}

double TurnovaPlayer::getLoopLengthBeats() {
  if (!isLoopActive()) return loopPreset;
  // Frames in one beat: at 44.1 kHz and 120 BPM, 44100 * 60 / 120 = 22050.
  const double beat = getTrackSampleRate() * 60.0 / getBpm(false, false, 0, true);
  return (getEngineParameter(kPlayerLoopOut) - getEngineParameter(kPlayerLoopIn)) / beat;
}

double TurnovaPlayer::getLoopLengthMs() {
  if (!isLoopActive()) return loopPreset * 60000.0 / getBpm(false, false, 0, true);
  return (getEngineParameter(kPlayerLoopOut) - getEngineParameter(kPlayerLoopIn)) / (getTrackSampleRate() / 1000.0);
}

double TurnovaPlayer::getLoopInMs() { return getEngineParameter(kPlayerLoopIn) / (getTrackSampleRate() / 1000.0); }

void TurnovaPlayer::setLoopLengthBeats(double beats) {
  // The preset is kept even with no loop running, so the next startLoop uses it. On a running loop
  // the in point stays and only the out point moves.
  loopPreset = beats;
  if (!isLoopActive()) return;
  const double beat = getTrackSampleRate() * 60.0 / getBpm(false, false, 0, true);
  setEngineParameter(kPlayerLoopOut, getEngineParameter(kPlayerLoopIn) + beats * beat, 0);
}

void TurnovaPlayer::multiplyLoopLength(double factor) { setLoopLengthBeats(getLoopLengthBeats() * factor); }

void TurnovaPlayer::startLoop() {
  const double tempo = getBpm(false, false, 0, true);
  auto chainLoop = [&] {
    // Counted at the mixer's rate, since the echo works on the deck's output; the engine loop
    // below counts at the track's rate.
    const double length = loopPreset * owner->getSampleRate() * 60.0 / tempo;
    effects->setParameter(kChainEcho, 1, 0, echoLoopFrames(length));
    effects->setParameter(kChainEcho, 2, 0, 1.0);
    effects->setParameter(kChainEcho, 3, 0, 0.0);
  };
  if (liveInput) {
    chainLoop();
  } else {
    prepareVinylForLoop();
    if (isChainLoopDeck(true)) {
      chainLoop();
    } else {
      const double beat = getTrackSampleRate() * 60.0 / tempo;
      const double position = getEngineParameter(kPlayerPosition);
      // With a preset of 4 at 120 BPM and 44.1 kHz, a paused deck at frame 441000 loops 441000 to
      // 529200; a playing one loops 352800 to 441000.
      double in = position, out = position + loopPreset * beat;
      // A playing deck loops the beats just played, unless loops start at the position.
      if (isPlaying() && !settings().loopSetStart) {
        in = position - loopPreset * beat;
        out = position;
      }
      setEngineParameter(kPlayerLoopIn, in, 0);
      setEngineParameter(kPlayerLoopOut, out, 0);
      // Only a synchronized loop gets an extra: two beats for presets up to 2, otherwise as many
      // beats as the loop has.
      const double extra = owner->synchronizedLoop ? (loopPreset <= 2 ? 2 * beat : loopPreset * beat) : 0.0;
      setEngineParameter(kPlayerLoopExtra, extra, 0);
      // Switched on last, once both ends and the extra are in place.
      setEngineParameter(kPlayerLoopOn, 1.0, 0);
    }
  }
  loopInMark = -1.0;
}

void TurnovaPlayer::exitLoop() {
  // Cleared on chain decks too, so an engine loop begun before the deck changed mode does not
  // linger.
  setEngineParameter(kPlayerLoopOn, 0, 0);
  if (isChainLoopDeck(false) && effects) {
    effects->setParameter(kChainEcho, 3, 0, 1.0);
    effects->setParameter(kChainEcho, 2, 0, 0.0);
  }
}

void TurnovaPlayer::moveLoop(bool inBeats, double amount) {
  const double rate = getTrackSampleRate();
  // Either unit becomes track frames; a negative amount moves the loop back. Both ends take the
  // same shift, so the length is kept.
  const double d = inBeats ? amount * rate * 60.0 / getBpm(false, false, 0, true) : amount * rate / 1000.0;
  setEngineParameter(kPlayerLoopIn, getEngineParameter(kPlayerLoopIn) + d, 0);
  setEngineParameter(kPlayerLoopOut, getEngineParameter(kPlayerLoopOut) + d, 0);
}

void TurnovaPlayer::moveLoopOut(bool inBeats, double amount) {
  const double rate = getTrackSampleRate();
  const double d = inBeats ? amount * rate * 60.0 / getBpm(false, false, 0, true) : amount * rate / 1000.0;
  const double in = getEngineParameter(kPlayerLoopIn);
  const double length = getEngineParameter(kPlayerLoopOut) - in + d;
  // A move that would leave fewer than 40 frames is dropped whole, not clamped, which also stops
  // the out point from passing the in point.
  if (length >= 40) setEngineParameter(kPlayerLoopOut, in + length, 0);
}

void TurnovaPlayer::setLoopSlide(double rate, bool on) {
  if (on) {
    loopSlideRate = rate;
    loopSlideStart = owner->clock();
  } else {
    loopSlideRate = 0;
  }
}

void TurnovaPlayer::reloop(bool exitIfActive) {
  const double in = getEngineParameter(kPlayerLoopIn);
  if (isLoopActive()) {
    if (exitIfActive) {
      exitLoop();
      return;
    }
    setEngineParameter(kPlayerPosition, in, 0);
    if (!isPlaying()) togglePlay();
    return;
  }
  const double out = getEngineParameter(kPlayerLoopOut);
  // Needs a usable pair left by an earlier loop. Without one, a plain reloop still jumps to the in
  // point, while the exitIfActive form does nothing.
  if (out > 0 && in < out) {
    setEngineParameter(kPlayerPosition, in, 0);
    setEngineParameter(kPlayerLoopOn, 1.0, 0);
    loopInMark = -1.0;
  } else if (!exitIfActive) {
    setEngineParameter(kPlayerPosition, in, 0);
  }
}

void TurnovaPlayer::setLoopIn(bool keepPending, bool keepWhileLooping) {
  if (loopInMark >= 0 && !keepPending) {
    loopInMark = -1.0;  // a second press cancels
    return;
  }
  // Reached with no mark pending, or with keepPending, which moves the mark to the current
  // position.
  if (keepWhileLooping && isLoopActive()) return;
  loopInMark = getPositionMs();
}

void TurnovaPlayer::setLoopOut(bool quantize, bool exitIfActive, bool onlyWithMark) {
  const bool active = isLoopActive();
  if (exitIfActive && active) {
    exitLoop();
    return;
  }
  // Before the chain is chosen, because it can take the deck out of absolute mode.
  prepareVinylForLoop();
  const bool chain = liveInput || isChainLoopDeck(true);
  const double rate = getTrackSampleRate();
  const double position = getPositionMs();
  const bool markBefore = loopInMark >= 0 && loopInMark < position;
  double m;
  if (onlyWithMark) {
    if (!markBefore) return;
    m = loopInMark;
  } else if (active || markBefore) {
    if (loopInMark >= 0 && (active || markBefore)) {
      m = loopInMark;
    } else {
      m = getEngineParameter(kPlayerLoopIn) / (rate / 1000.0);
      // An in point at 0 or below counts as unset, and one after the position cannot start a loop
      // that ends here.
      if (!(m > 0) || m > position) return;
    }
  } else {
    const double in = getEngineParameter(kPlayerLoopIn);
    if (!(in > 0) || in / (rate / 1000.0) > position) return;
    m = in / (rate / 1000.0);
  }
  double length = position - m;
  if (quantize) {
    const double beat = 60000.0 / getBpm(false, false, 0, true);
    // At 120 BPM a beat is 500 ms: 300 ms held is 0.6 beat and becomes 0.5, or 250 ms; 1400 ms is
    // 2.8 and rounds to 3, or 1500 ms. Above 0.75 the result is at least one whole beat.
    double r = length / beat;
    if (r <= 0.2)
      r = 0.125;
    else if (r <= 0.37)
      r = 0.25;
    else if (r <= 0.75)
      r = 0.5;
    else
      r = std::trunc(r + 0.5);
    length = r * beat;
  }
  if (chain) {
    effects->setParameter(kChainEcho, 1, 0, echoLoopFrames(rate * length / 1000.0));
    effects->setParameter(kChainEcho, 2, 0, 1.0);
    effects->setParameter(kChainEcho, 3, 0, 0.0);
  } else {
    // Off while the ends change, so the audio thread does not loop between a new in and an old
    // out.
    setEngineParameter(kPlayerLoopOn, 0, 0);
    const double in = rate * m / 1000.0;
    setEngineParameter(kPlayerLoopIn, in, 0);
    setEngineParameter(kPlayerLoopOut, in + rate * length / 1000.0, 0);
    setEngineParameter(kPlayerLoopOn, 1.0, 0);
  }
  loopInMark = -1.0;
}

}  // namespace deckcore
