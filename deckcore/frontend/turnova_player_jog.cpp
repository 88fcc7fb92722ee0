// A deck's jog actions: timed and growing bends, scratching, following a platter, the brake and
// start-up ramps, reverse play and backspin, one at a time; and the wheel's movement ring the
// platter follow measures its speed from.
//
// Threads: the window thread only.
#include <algorithm>
#include <cmath>

#include "deckcore/player_parameters.h"
#include "frontend/front_end_settings.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"

namespace deckcore {

namespace {
constexpr int kRing = 400;
// Adding kRing before the modulo keeps slot 0 from giving -1: before(0) is 399.
int before(int i) { return (i + kRing - 1) % kRing; }
}  // namespace

// Switches the action: undoes what the old one left behind, prepares the new one, then runs
// updateJog at once. updateJog in turn calls back here with state 0 when an action ends.
void TurnovaPlayer::setJogState(int state, double a, double b, double c) {
  jogCallTime = owner->clock();
  jogA = a;
  jogB = b;
  jogC = c;
  // Repeating the current state renews jogCallTime, so its timeout starts over, but leaves
  // jogStateStart alone, so a ramp keeps its progress. For a scratch, a is further wheel movement
  // in milliseconds.
  if (state == jogState) {
    if (state == 3) scratchOffset += a;
    updateJog(15);
    return;
  }
  const int leaving = jogState;
  if (state == 0) {
    applySpeed(heldSpeed, 15);
    if (restoreTempoControl) {
      restoreTempoControl = false;
      tempoControl = true;
      applyTempoControl();
    }
    // A bend that switched tempo control on and then became a scratch leaves both flags set.
    // Running second, this block has the last word, and tempo control ends off as before the bend.
    if (tempoControlOffAfterBend) {
      tempoControlOffAfterBend = false;
      tempoControl = false;
      applyTempoControl();
    }
  } else {
    // Taken only when leaving state 0: going from a bend straight into a scratch must not store
    // the bent speed as the one to return to.
    if (leaving == 0) heldSpeed = speed;
    if (state == 1 || state == 2) {
      // A bend does not change the key.
      if (!tempoControl) {
        referenceSpeed = heldSpeed;
        tempoControl = true;
        tempoControlOffAfterBend = true;
        applyTempoControl();
      }
      if (!isPlaying() && hasPlayed) {
        const int mode = settings().cueMode;
        if (mode == 2) setEngineParameter(kPlayerPlayState, 2, 0);  // audition after the position
        if (mode == 3) setEngineParameter(kPlayerPlayState, 3, 0);  // and before it
      }
    }
    if (state == 3 || state == 5 || state == 6 || state == 8) {
      if (tempoControl) {
        tempoControl = false;
        restoreTempoControl = true;
        applyTempoControl();
      }
      if (state == 8) setEngineParameter(kPlayerPlayState, 1, 0);
    }
    if (state == 3) {
      scratchStartedPlayback = c == 1 || (!isPlaying() && b == 0);
      if (scratchStartedPlayback) setEngineParameter(kPlayerPlayState, 1, 0);
    }
  }
  if (state != 3) {
    if (leaving == 3 && scratchStartedPlayback) {
      // A scratch that started the deck leaves it paused where the wheel let go: the new cue.
      setEngineParameter(kPlayerPlayState, 0, 0);
      cuePoint = getPositionMs();
      scratchStartedPlayback = false;
    }
    // measurePlatterSpeed ignores entries that arrived before this moment and realigns
    // followPosition during the second after it.
    if (state == 4) lastSeekTime = owner->clock();
  }
  jogStartA = a;
  jogStateStart = jogCallTime;
  scratchOffset = 0;
  jogStartPosition = getPositionMs();
  // Must be set before updateJog, which would otherwise run the old action against the new
  // arguments.
  jogState = state;
  updateJog(15);
}

void TurnovaPlayer::updateJog(double step) {
  const double now = owner->clock();
  if (jogState == 0) {
    if (speed != speedTarget) {
      // The glide to speedTarget moves by 0.000015 for a step of 15; a remainder smaller than that
      // snaps to the target, so the speed cannot swing around it.
      const double d = step * 0.000001;
      if (std::fabs(speed - speedTarget) < d)
        setSpeed(speedTarget, true);
      else
        setSpeed(speed + (speedTarget > speed ? d : -d), false);
    }
    if (vinylControlOn && currentPlayer.load()) speed = getEngineParameter(kPlayerSpeed);
    return;
  }
  const bool playing = isPlaying();
  const double sinceCall = now - jogCallTime;
  // The fraction of a timed action that has passed; an action of no length is over at once.
  const double fraction = jogA > 0 ? (now - jogStateStart) / jogA : 1.0;
  // For bends jogB is a timeout in milliseconds since the last call, and 0 means no timeout. After
  // true the state is already 0, so the caller must not apply a bend speed any more.
  auto endAfter = [&] {
    if (jogB > 0 && sinceCall > jogB) {
      setJogState(0, 0, jogB, jogC);
      return true;
    }
    return false;
  };
  // Within the active loop, the nearest of e, e + L and e - L.
  const bool looping = jogState == 3 || jogState == 4 ? isLoopActive() : false;
  const double framesPerMs = getTrackSampleRate() / 1000.0;
  const double loopIn = looping ? getEngineParameter(kPlayerLoopIn) / framesPerMs : 0;
  const double loopOut = looping ? getEngineParameter(kPlayerLoopOut) / framesPerMs : 0;
  const double loopLength = loopOut - loopIn;
  // With a loop from 10000 to 12000, target 11950 and position 10020, the plain error is 1930, but
  // going back over the loop start gives -70, which is used.
  auto nearestError = [&](double t) {
    const double position = getPositionMs();
    double e = t - position;
    if (looping) {
      if (std::fabs(t + loopLength - position) < std::fabs(e)) e = t + loopLength - position;
      if (std::fabs(t - loopLength - position) < std::fabs(e)) e = t - loopLength - position;
    }
    return e;
  };

  switch (jogState) {
    case 1: {
      double delta = jogA / 100.0;
      if (playing) {
        if (endAfter()) return;
        // The timeout check above keeps this factor from going negative. With jogA 4, jogB 200 and
        // 50 ms gone, 0.04 becomes 0.03.
        if (jogB > 0) delta *= (jogB - sinceCall) / jogB;  // the bend fades out
        applySpeed(heldSpeed + delta, 15);
      } else {
        setPositionMs(false, getPositionMs() + delta * step * 10.0);
        endAfter();
      }
      break;
    }
    case 2: {
      // The bend grows by jogA percent every 300 ms. While playing it is capped at five times
      // jogA, reached after 1500 ms; a repeated call starts the growth again.
      double g = sinceCall * jogA / 300.0;
      if (playing) {
        if (std::fabs(g) > std::fabs(5.0 * jogA)) g = 5.0 * jogA;
        applySpeed(heldSpeed + g / 100.0, 15);
      } else {
        setPositionMs(false, getPositionMs() + g * step * 10.0);
      }
      endAfter();
      break;
    }
    case 3: {
      // With jogB 0 the scratch lasts while the platter is touched. After release it may run on
      // while the deck still spins in a direction the settings allow, though not with live input.
      if (jogB == 0 && !platterTouched) {
        const FrontEndSettings& s = settings();
        const double v = getSpeed(false);
        const bool spinning = (s.hidJogBackspinDetection && v < -0.05) || (s.hidJogForwardSpinDetection && v > 0.05);
        if (!spinning || liveInput) {
          setJogState(0, 0, jogB, jogC);
          return;
        }
      }
      // With jogB 1 touch is not consulted: 300 ms without a call ends the scratch.
      if (jogB == 1 && sinceCall > 300) {
        setJogState(0, 0, jogB, jogC);
        return;
      }
      double t = jogStartPosition + scratchOffset;
      // A loop length of zero would keep these loops from ending. The offset is shifted with the
      // target so that the next step starts inside the loop.
      if (looping && loopLength > 0) {
        while (t > loopOut) t -= loopLength, scratchOffset -= loopLength;
        while (t < loopIn) t += loopLength, scratchOffset += loopLength;
      }
      const double e = nearestError(t);
      const double k = std::min(step / 10.0 * 0.02, 0.8);
      // The speed follows the wheel with a lag, reaching 1.0 at 55 ms behind.
      applySpeed(getSpeed(false) * k + (e / 55.0) * (1.0 - k), step);
      break;
    }
    case 4: {
      if (platterDataPending)
        platterDataPending = false;
      else if (now - jogGestureStart < 1000)
        break;
      const double a = measurePlatterSpeed();
      jogA = a;
      if (platterUnits <= 0) break;
      double t = followPosition * 1000.0 / platterUnits;
      if (looping && loopLength > 0) {
        const double units = loopLength / 1000.0 * platterUnits;
        while (t > loopOut) t -= loopLength, followPosition -= units;
        while (t < loopIn) t += loopLength, followPosition += units;
      }
      const double e = nearestError(t);
      if (std::fabs(e) < 50 && std::fabs(heldSpeed - a) < speedTolerance + 0.01) {
        scratchOffset = e * e * 0.000001;
        applySpeed(heldSpeed + scratchOffset, step);
      } else {
        double offset = std::clamp(e * 0.0005, -0.7, 0.7);
        // The correction may slow the deck to a stop but not reverse it: at a = 0.3 and e = -1000
        // the offset -0.5 becomes -0.3, giving speed 0.
        if ((a < 0 && a + offset > 0) || (a > 0 && a + offset < 0)) offset = -a;
        applySpeed(a + offset, step);
      }
      break;
    }
    case 5:
      if (fraction >= 1) {
        // Pausing comes before state 0, because that restores heldSpeed and the stopped deck would
        // otherwise run at it again.
        setEngineParameter(kPlayerPlayState, 0, 0);
        brakeTime = defaultBrakeTime;
        setJogState(0, 0, 0, 0);
      } else {
        applySpeed((1.0 - fraction) * heldSpeed, 15);
      }
      break;
    case 6:
      if (fraction >= 1) {
        startupTime = defaultStartupTime;
        setJogState(0, 0, 0, 0);
      } else {
        applySpeed(fraction * heldSpeed, 15);
      }
      break;
    // With jogA 0 this plays backwards at the held speed. It has no timeout and lasts until
    // another state is set.
    case 7: applySpeed(jogA - heldSpeed, 15); break;
    case 8: {
      if (fraction >= 1) {
        setEngineParameter(kPlayerPlayState, 0, 0);
        setJogState(0, 0, 0, 0);
        break;
      }
      const double t = fraction;
      double v;
      // Three straight pieces that meet without a jump: held speed to -5 in the first 5%, -5 to -3
      // by half time, then -3 to 0. At 0.75 the speed is -1.5.
      if (t < 0.05) {
        const double u = t / 0.05;
        v = (1.0 - u) * heldSpeed - 5.0 * u;
      } else if (t < 0.5) {
        const double u = (t - 0.05) / 0.45;
        v = -3.0 * u - 5.0 * (1.0 - u);
      } else {
        const double u = (t - 0.5) * 2.0;
        v = -3.0 * (1.0 - u);
      }
      applySpeed(v, 15);
      break;
    }
    default: break;
  }
}

void TurnovaPlayer::setJogTouch(bool release) {
  if (release) {
    platterTouched = false;
    return;
  }
  // Set before setJogState, whose immediate updateJog would take an untouched platter with jogB 0
  // as released. Release just clears the flag and leaves the ending to updateJog.
  platterTouched = true;
  setJogState(3, 0, 0, 0);
}

// Returns smoothed movement per millisecond. Here platterWrite is the slot to fill and advances
// afterwards, while addPlatterMovement advances first and leaves it on the newest entry.
double TurnovaPlayer::estimateJogVelocity(double movement) {
  const double now = owner->clock();
  const int i = platterWrite;
  if (now - platterRing[before(i)].time > 500) smoothedJogRate = 0;
  platterRing[i] = {now, now, movement};
  // The young entries before this one: under 100 ms, or under 500 ms among the first five.
  int oldest = -1;
  int j = before(i);
  for (int looked = 0; looked < kRing - 1; ++looked, j = before(j)) {
    const double age = now - platterRing[j].time;
    if (age < 100 || (age < 500 && looked < 5))
      oldest = j;
    else
      break;
  }
  double sum = 0, span = 0;
  if (oldest >= 0) {
    // The oldest entry supplies only the start time, since its movement came before it. Entries of
    // 5 at 0, 10 and 20 ms give 10 over 20 ms, or 0.5.
    for (int m = (oldest + 1) % kRing;; m = (m + 1) % kRing) {
      sum += platterRing[m].movement;
      if (m == i) break;
    }
    span = now - platterRing[oldest].time;
  }
  double raw = 0, alpha = 0.1;
  if (span > 0) {
    raw = sum / span;
    // Small movements are smoothed heavily and large ones followed faster: a sum of 150 takes 20%
    // of the new rate, a sum of 30 just 0.5%.
    alpha = std::fabs(sum) < 50 ? 0.005 : std::fabs(sum) > 120 ? 0.2 : 0.1;
  } else {
    smoothedJogRate = 0;
  }
  platterWrite = (i + 1) % kRing;
  smoothedJogRate = (1.0 - alpha) * smoothedJogRate + alpha * raw;
  return smoothedJogRate;
}

void TurnovaPlayer::addPlatterMovement(double movement, double unitsPerSecond, double time) {
  const double now = owner->clock();
  // A positive motorized position outranks the caller's time, and a negative time means now.
  // Arrival is stored separately because the seek check needs the deck's own clock.
  const double entryTime = motorizedPlatterPosition > 0 ? turnOffset + motorizedPlatterPosition : time < 0 ? now : time;
  const int j = (platterWrite + 1) % kRing;
  platterRing[j] = {entryTime, now, movement};
  platterWrite = j;
  platterNewData = true;
  platterUnits = unitsPerSecond;
  followPosition += movement;
  platterDataPending = true;
}

double TurnovaPlayer::measurePlatterSpeed() {
  if (!platterNewData) return smoothedJogRate;
  platterNewData = false;
  const int a = platterWrite;
  int b = before(a);
  // Back over at least 20 ms of entries that arrived since the last seek.
  while (platterRing[a].time - platterRing[b].time < 20 && platterRing[b].arrival > lastSeekTime) {
    b = before(b);
    if (b == a) return smoothedJogRate;
  }
  const double span = platterRing[a].time - platterRing[b].time;
  if (span >= 2000 || span <= 0 || platterUnits <= 0) return smoothedJogRate;
  double sum = 0;
  int n = 0;
  // Sums from b up to but not including a. Two entries of 36 over 20 ms at 3600 units per second
  // give a raw speed of 1.0.
  for (int m = b; m != a; m = (m + 1) % kRing, ++n) sum += platterRing[m].movement;
  const double raw = sum / span * 1000.0 / platterUnits;
  if (n < 2) return smoothedJogRate;
  if (owner->clock() - lastSeekTime < 1000) {
    smoothedJogRate = raw;
    // The inverse of updateJog's conversion to milliseconds, so the follow error starts near zero
    // after a seek.
    followPosition = getPositionMs() * platterUnits / 1000.0;
    return getSpeed(true);
  }
  // Differences below speedTolerance count as jitter and enter at 1%; a larger change is taken
  // over at once.
  smoothedJogRate = std::fabs(raw - smoothedJogRate) < speedTolerance ? 0.01 * raw + 0.99 * smoothedJogRate : raw;
  return referencePlatterSpeed > 0 ? getSpeed(true) / referencePlatterSpeed * smoothedJogRate : getSpeed(true);
}

}  // namespace deckcore
