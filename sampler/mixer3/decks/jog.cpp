// Jog and scratch modes: every hand-driven or timed change of a deck's speed. SetJogMode starts
// or feeds a mode; UpdateJog, once a frame for decks 0-3, turns the mode's state into the deck's
// pitch (and, for scratching, position jumps). The deck's own pitch waits in savedPitch.
#include <algorithm>
#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/transport_state.h"
#include "effects/deck_effects.h"
#include "shell/exact_time.h"
#include "shell/settings.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

// The index is not checked here: deckSetJogMode and UpdateJog turn away decks outside 0-3 before
// anything reaches this.
DeckState& deckOf(int deck) { return players[static_cast<size_t>(deck)]; }

// The pitch sent again, its ramp over the given ms of the file's frames.
void reapply(int deck, double rampMs) {
  const DeckState& d = deckOf(deck);
  // SetPitch takes its ramp in frames: at 44100 Hz a ramp of 20 ms is 882 frames, and 0 ms is no
  // ramp.
  SetPitch(deck, 0, false, static_cast<int>(d.fileSampleRate / 1000 * rampMs));
}

bool plays(int deck) { return deckEngine().dsp_asio_getPlayerParameter(deck, kParamPlayState, 0, 0) == 1; }

// One step of the three scratch modes that share it. While jogFlag is above 0 the deck chases a
// target position with its speed; once it is 0 the pitch glides back to savedPitch and the mode
// ends itself. Elapsed is in milliseconds.
void scratchStep(int deck, double elapsed) {
  DeckState& d = deckOf(deck);
  if (d.jogFlag > 0) {
    // One unit of value is 4 ms of track: a start value of 30 and a value of 5 put the target 100
    // ms after the anchor.
    double target = d.jogAnchorMs + (d.jogStartValue - d.jogValue) * 4.0;
    const double position = GetSongPosition(deck);
    double dist = target - position;
    if (IsLoopActive(deck) && d.fileSampleRate > 0) {
      const double perMs = d.fileSampleRate / 1000;
      const double loopIn = deckEngine().dsp_asio_getPlayerParameter(deck, kParamLoopIn, 0, 0) / perMs;
      const double loopOut = deckEngine().dsp_asio_getPlayerParameter(deck, kParamLoopOut, 0, 0) / perMs;
      const double length = loopOut - loopIn;
      // A loop without length would keep the two wrapping loops below from ever ending.
      if (length > 0) {
        // Anchor and start value move together with the target, so the next step measures from the
        // wrapped place and does not wrap again for the same movement. In a loop from 1000 to 2000
        // ms a target of 2100 becomes 1100.
        const auto wrapTo = [&](double t) {
          target = t;
          d.jogAnchorMs = target;
          d.jogStartValue = d.jogValue;
          SetSongPosition(deck, target);
        };
        while (target < loopIn) wrapTo(target + length);
        while (target > loopOut) wrapTo(target - length);
        // The position is read again because wrapTo may have moved the deck.
        dist = target - GetSongPosition(deck);
        // Along the shorter way round the loop.
        for (double alt : {dist - length, dist + length})
          if (std::fabs(alt) < std::fabs(dist)) dist = alt;
      }
    }
    // Pitch is a percentage added to normal speed, so -100 is a standstill. A distance of 55 ms
    // gives 0, normal speed; 110 ms gives +100, double speed; -55 ms gives -200, normal speed
    // backwards.
    d.jogTargetPitch = static_cast<float>(dist / 55 * 100 - 100);
  } else {
    d.jogTargetPitch = d.savedPitch;
  }
  const double k = std::min(elapsed * 0.002, 0.8);
  d.pitch = static_cast<float>(d.jogTargetPitch * (1 - k) + d.pitch * k);
  // After the release the mode lasts until the pitch agrees with its target to a tenth of a
  // percent.
  if (d.jogFlag == 0 && std::round(d.pitch * 10) == std::round(d.jogTargetPitch * 10)) {
    // Asked before SetJogMode(deck, 0), which ends the mode this depends on.
    if (d.jogMode == kJogScratchFromStandstill) SetPause(deck, 1);
    const float target = d.jogTargetPitch;
    SetJogMode(deck, 0);
    d.pitch = target;
  }
  reapply(deck, std::min(3 * elapsed, 20.0));
  // deckSetJogMode stamps jogEventTime on each call, so quiet means that no value arrived for
  // jogReleaseMs.
  const bool quiet = exactTimeMs() - d.jogEventTime > jogReleaseMs;
  // Only the flag drops here; the glide back and the end of the mode follow in later steps.
  if (d.jogMode == kJogScratchAutoRelease && quiet) d.jogFlag = 0;
  // This mode does not glide back: the deck pauses first, and only 20 ms later does leaving the
  // mode restore the saved pitch. The sleep holds up the calling thread.
  if (d.jogMode == kJogScratchFromStandstill && quiet) {
    d.jogFlag = 0;
    SetPause(deck, 1);
    accurateSleepMs(20);
    SetJogMode(deck, 0);
  }
}

}  // namespace

// A call with the mode already running only feeds it a new value, flag and time. Saving and
// restoring the pitch, and switching tempo control, belong to a change of mode.
void deckSetJogMode(int deck, int mode, double value, int flag) {
  if (deck < 0 || deck > 3) return;
  DeckState& d = deckOf(deck);
  d.jogEventTime = exactTimeMs();
  d.jogValue = static_cast<float>(value);
  d.jogFlag = flag;
  d.jogAnchorMs = GetSongPosition(deck) + (mode == kJogScratchFromStandstill ? 0 : 20);
  if (mode != d.jogMode) {
    const int old = d.jogMode;
    d.modeStartPitch = d.pitch;
    if (mode == kJogOff) {
      d.jogMode = kJogOff;
      d.pitch = d.savedPitch;
      SetPitch(deck, 0, false, 100);
      if (old == kJogScratchFromStandstill || old == kJogFixedOffsetPlaying) SetPause(deck, 1);
      // At most one of the two flags is set, since they are set in opposite branches below. One
      // press undoes either case.
      if (d.tempoControlSuspended) {
        pressTempoControl(deck);
        d.tempoControlSuspended = false;
      } else if (d.tempoControlForced) {
        pressTempoControl(deck);
        d.tempoControlForced = false;
      }
    }
    // Only the step out of kJogOff saves the pitch. If a brake follows straight on a scratch,
    // savedPitch still holds the deck's own pitch, not the scratch speed of that moment.
    if (old == kJogOff) {
      d.savedPitch = d.pitch;
      const bool scratch = mode == kJogScratch || mode == kJogTouchScratch || mode == kJogScratchAutoRelease ||
                           mode == kJogScratchFromStandstill;
      const bool ramp = mode == kJogBrake || mode == kJogStartUp || mode == kJogBackspin;
      const bool bend = mode == kJogSearchOrBend || mode == kJogFixedOffset || mode == kJogTimedBend;
      if (tempoControlOn(deck) && (scratch || (ramp && settings.disableTempoControlOnEffects))) {
        pressTempoControl(deck);
        d.tempoControlSuspended = true;
      } else if (!tempoControlOn(deck) && bend && settings.enableTempoControlOnBend) {
        // Set before the press, so that tempo control comes on with the speed the deck already
        // has.
        setTempoControlTempo(deck, deckEngine().dsp_asio_getPlayerParameter(deck, kParamSpeed, 0, 0));
        pressTempoControl(deck);
        d.tempoControlForced = true;
      }
    }
    // In this mode jogTargetPitch is no pitch but a mark: 1 when the deck stood on its cue point,
    // to the millisecond, as the mode began. The line after next reads it when the mode ends, and
    // then moves the cue point to where the deck stopped.
    if (mode == kJogFixedOffsetPlaying)
      d.jogTargetPitch = std::llround(d.cuePointMs) == std::llround(d.positionMs) ? 1.0f : 0.0f;
    if (old == kJogFixedOffsetPlaying && mode == kJogOff && d.jogTargetPitch == 1.0f) d.cuePointMs = d.positionMs;
    if (mode == kJogSearchOrBend && !plays(deck) && d.startedSinceStop) {
      if (settings.cueMode == kCueModeZorbA) deckEngine().dsp_asio_setPlayerParameter(deck, kParamPlayState, 2, 0, 0);
      else if (settings.cueMode == kCueModeZorbB) deckEngine().dsp_asio_setPlayerParameter(deck, kParamPlayState, 3, 0, 0);
    }
    if (mode == kJogScratchFromStandstill || mode == kJogFixedOffsetPlaying) {
      d.jogMode = mode;
      SetPause(deck, 0);
    }
    d.jogStartValue = static_cast<float>(value);
    d.jogModeStartTime = exactTimeMs();
    d.jogMode = mode;
  }
  // The deck has been set running above, so the pitch of -100 keeps it standing until scratchStep
  // gives it a speed.
  if (mode == kJogScratchFromStandstill) {
    d.pitch = -100;
    SetPitch(deck, 0, false, 100);
  }
  // Applies the offset at once instead of at the next frame; the 20 stands in for the elapsed
  // milliseconds.
  if (mode == kJogFixedOffset || mode == kJogFixedOffsetPlaying) UpdateJog(deck, 20);
}

void UpdateJog(int deck, double elapsed) {
  if (deck < 0 || deck > 3) return;
  DeckState& d = deckOf(deck);
  const double now = exactTimeMs();
  // In the ramp modes jogValue is the length in milliseconds: 500 ms into 2000 gives 0.25. A
  // length of 0 or less counts as finished.
  const auto rampProgress = [&] { return d.jogValue > 0 ? (now - d.jogModeStartTime) / d.jogValue : 1.0; };
  const auto i = static_cast<size_t>(deck);
  switch (d.jogMode) {
    case kJogScratch:
    case kJogScratchAutoRelease:
    case kJogScratchFromStandstill:
      scratchStep(deck, elapsed);
      break;
    case kJogSearchOrBend:
      if (plays(deck)) {
        // A tenth of a percent per unit: 20 units below the start value add 2 to the saved pitch.
        d.pitch = static_cast<float>(d.savedPitch + (d.jogStartValue - d.jogValue) * 0.1);
      } else {
        const double s = (d.jogStartValue - d.jogValue) * elapsed / 50;
        const double position = GetSongPosition(deck);
        // A stopped deck standing on its cue point takes the cue point along; elsewhere only the
        // position moves.
        if (std::llround(position) == std::llround(d.cuePointMs)) {
          d.cuePointMs += s;
          SetSongPosition(deck, d.cuePointMs);
        } else {
          SetSongPosition(deck, position + s);
        }
      }
      reapply(deck, 0);
      break;
    case kJogFixedOffset:
    case kJogFixedOffsetPlaying: {
      const float wanted = d.savedPitch + d.jogValue;
      const bool changed = wanted != d.pitch;
      if (changed) d.pitch = wanted;
      // Here jogFlag is a time on the exactTimeMs clock at which the offset ends; 0 means no end.
      const bool ended = d.jogFlag > 0 && now > d.jogFlag;
      if (ended) SetJogMode(deck, 0);
      if (changed || ended) reapply(deck, 1.5 * elapsed);
      break;
    }
    case kJogTimedBend: {
      // The bend grows with time up to five times the value: a value of 2 adds 2 after 300 ms and
      // stays at 10 from 1500 ms on.
      double b = (now - d.jogModeStartTime) * d.jogValue / 300;
      if (std::fabs(b) > std::fabs(5.0 * d.jogValue)) b = 5.0 * d.jogValue;
      d.jogTargetPitch = d.jogValue == 0 ? d.savedPitch : static_cast<float>(d.savedPitch + b);
      d.pitch = d.jogTargetPitch;
      if (d.jogValue == 0) SetJogMode(deck, 0);
      reapply(deck, elapsed);
      break;
    }
    case kJogValueBend:
      // Each call covers a sixth of the way to savedPitch + jogValue / 300, so a steady value of
      // 600 settles 2 above the saved pitch.
      d.pitch = static_cast<float>((d.pitch * 5 + d.savedPitch + d.jogValue / 300.0) / 6);
      if (now - d.jogEventTime > 50) {
        d.pitch = d.savedPitch;
        d.jogValue = 0;
        SetJogMode(deck, 0);
      }
      reapply(deck, 0);
      break;
    case kJogReverse:
      d.pitch = -200 - 2 * d.savedPitch + d.jogValue;
      reapply(deck, 0);
      break;
    case kJogTouchScratch:
      if (now - d.jogEventTime < 200) {
        // Each call goes a ninth of the way to the hand's speed: 350 means normal speed, 0 a
        // standstill.
        d.pitch = static_cast<float>((d.pitch * 8 + d.jogValue / 3.5 - 100) / 9);
      } else {
        d.pitch = static_cast<float>((d.pitch * 9 + d.savedPitch + d.jogValue / 4.0) / 10);
        if (std::round(d.pitch * 10) == std::round(d.savedPitch * 10)) {
          d.pitch = d.savedPitch;
          d.jogValue = 0;
          SetJogMode(deck, 0);
        }
      }
      // The value fades with each call, so without new events the deck slows down by itself.
      d.jogValue /= 1.1f;
      reapply(deck, elapsed);
      break;
    case kJogBrake: {
      // The square root makes the brake bite early: after a quarter of the time f is 0.5, and a
      // start pitch of 0 is already at -50. The max keeps a negative progress away from sqrt.
      const double f = std::sqrt(std::max(0.0, rampProgress()));
      if (f >= 1) {
        // The deck has to stop before SetJogMode restores the saved pitch, or it would run on at
        // its old speed.
        if (d.jogFlag == 0) {
          SetPause(deck, 1);
        } else {
          StopSong(deck, true);
          CueRelease(deck);
        }
        SetJogMode(deck, 0);
        brakeSpeed[i] = brakeSpeedRestore[i];
      } else {
        d.pitch = static_cast<float>(d.modeStartPitch * (1 - f) - 100 * f);
      }
      reapply(deck, elapsed);
      break;
    }
    case kJogStartUp: {
      const double t = rampProgress();
      if (t >= 1) {
        SetJogMode(deck, 0);
        startupSpeed[i] = startupSpeedRestore[i];
      } else {
        // A straight line up from standstill: a quarter of the way to a pitch of 0 it stands at
        // -75.
        d.pitch = static_cast<float>(d.modeStartPitch * t - 100 * (1 - t));
      }
      reapply(deck, elapsed);
      break;
    }
    case kJogBackspin: {
      const double t = rampProgress();
      if (t >= 1) {
        SetJogMode(deck, 0);
        SetPause(deck, 1);
      } else if (t < 0.05) {
        // The spin has three parts: 5 percent of the time down to -600, five times normal speed
        // backwards, then to -400 at half time, then to -100, a standstill. At 27.5 percent the
        // pitch is -500.
        const double q = t / 0.05;
        d.pitch = static_cast<float>(d.modeStartPitch * (1 - q) - 600 * q);
      } else if (t < 0.5) {
        const double q = (t - 0.05) / 0.45;
        d.pitch = static_cast<float>(-600 * (1 - q) - 400 * q);
      } else {
        const double q = (t - 0.5) / 0.5;
        d.pitch = static_cast<float>(-400 * (1 - q) - 100 * q);
      }
      reapply(deck, elapsed);
      break;
    }
    default:
      // With no mode running the pitch creeps to pitchTarget by 0.007 per 100 ms; min and max keep
      // a step from passing it.
      if (std::round(d.pitch * 100) != std::round(d.pitchTarget * 100)) {
        const double step = 0.007 * elapsed / 100;
        d.pitch = d.pitch < d.pitchTarget ? static_cast<float>(std::min<double>(d.pitchTarget, d.pitch + step))
                                          : static_cast<float>(std::max<double>(d.pitchTarget, d.pitch - step));
        reapply(deck, 0);
      }
      break;
  }
}

}  // namespace turnova
