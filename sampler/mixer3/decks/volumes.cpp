// The mixer controls turned into the engine's gains: one gain per deck and output pair, by the
// output mode; the crossfader curves; master, headphone and ReplayGain levels.
#include <algorithm>
#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/mixer_state.h"
#include "effects/deck_effects.h"
#include "sampler/sample_slot.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/switches.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

// An entry of blanks counts as unassigned. The index is not checked, so callers pass an existing
// pair.
bool pairAssigned(int pair) { return !settings.outputAsioChannels[static_cast<size_t>(pair)].trimmed().isEmpty(); }

// A deck's own output pair in the modes that give each deck one.
int ownPair(int deck) {
  // Falls back from the deck's own pair to the one shared by even or odd decks, then to pair 0.
  // With only pairs 0 and 1 assigned, deck 3 plays on pair 1 and deck 2 on pair 0.
  if (deck >= 0 && deck < 4 && pairAssigned(deck)) return deck;
  if (pairAssigned(deck % 2)) return deck % 2;
  return 0;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// With the full log on, every change of the gains a deck's output gets, with what they are made
// of: a deck heard at another level than its controls give tells from here which control it was.
void logDeckGains(int deck, double main, double cue) {
  if (!logAll) return;
  // One remembered line for each of the decks 0-4, so gains sent again unchanged write nothing.
  static QString last[5];
  const DeckState& d = players[static_cast<size_t>(deck)];
  const QString line = QStringLiteral("Deck %1 gains: master %2 (volume %3, crossfader %4, master volume %5), "
                                      "headphones %6 (cue level %7, amplification %8), output mode %9")
                           .arg(deck + 1)
                           .arg(main)
                           .arg(d.volume)
                           .arg(d.crossfaderGain)
                           .arg(settings.masterVolume)
                           .arg(cue)
                           .arg(d.cueLevel)
                           .arg(settings.cueAfterEffects ? 1.0 : deckAmplification(deck))
                           .arg(settings.outputMode);
  if (line == last[deck]) return;
  last[deck] = line;
  // A trace for the log file: the status bar keeps showing what it showed.
  const QString shown = lastLogLine;
  writeLog(line);
  lastLogLine = shown;
}

void reapplyDecks() {
  // Deck 4 is not part of this round and keeps its gains until ApplyVolumes is called for it.
  for (int d = 0; d < 4; ++d) ApplyVolumes(d);
}

}  // namespace

// Sends a deck's gains anew from its stored levels and the settings. The other setters change a
// field and then call this, so the mapping to output pairs is kept in one place.
void ApplyVolumes(int deck) {
  if (deck < 0 || deck > 4) return;
  DeckState& d = players[static_cast<size_t>(deck)];
  d.cueLevel = clamp01(d.cueLevel);
  // The crossfader curves may give more than 1, and this cut makes their flat top: the double
  // linear curve gives 1.5 for the left side at position 0.25, which becomes 1. The clamped values
  // are stored back in the deck.
  d.crossfaderGain = clamp01(d.crossfaderGain);
  d.volume = clamp01(d.volume);
  const double main = static_cast<double>(d.volume) * d.crossfaderGain * settings.masterVolume;
  // Without cueAfterEffects the deck's amplification is multiplied in here: a cue level of 0.5
  // with amplification 1.2 gives 0.6.
  const double cue = settings.cueAfterEffects ? d.cueLevel : d.cueLevel * deckAmplification(deck);
  const int mode = settings.outputMode;
  DeckEngine& e = deckEngine();
  const bool masterInHeadphones = mode == kOutputFrontRearHeadphones || mode == kOutputSplitLeftRight ||
                                  mode == kOutputMasterAndHeadphones;
  // This level belongs to no single deck, so it is sent before the check of the source kind can
  // return.
  e.dsp_setMasterToHeadphonesVolume(masterInHeadphones ? cueMasterVolume : 0.0);
  if (d.sourceKind != kSourceWholeFile && d.sourceKind != kSourceStreamed && d.sourceKind != kSourceLineInput) return;
  switch (mode) {
    case kOutputFrontRearHeadphones:
    case kOutputMasterAndHeadphones:
      if (pairAssigned(2)) {
        // Front and rear are both full at the centre, and moving away lowers one side only:
        // frontRear 0.75 gives the front 0.5 and the rear 1.
        e.dsp_asio_setVolumes(deck, 0, main * std::min(1.0, 2 * (1 - d.frontRear)), 0.5f);
        e.dsp_asio_setVolumes(deck, 1, cue, 0.5f);
        e.dsp_asio_setVolumes(deck, 2, main * std::min(1.0, 2 * d.frontRear), 0.5f);
      } else {
        e.dsp_asio_setVolumes(deck, 0, main, 0.5f);
        e.dsp_asio_setVolumes(deck, 1, cue, 0.5f);
        // Sent as zero so that a gain from a time when pair 2 was assigned does not stay in the
        // engine.
        e.dsp_asio_setVolumes(deck, 2, 0, 0.5f);
      }
      break;
    case kOutputSplitLeftRight:
      // Master and headphones share pair 0, one on each channel. The pair stays at full gain and
      // the limiter's channel gains, 2 for left and 3 for right, carry the two levels.
      e.dsp_asio_setVolumes(deck, 0, 1, 0.5f);
      for (int pair = 1; pair < 4; ++pair) e.dsp_asio_setVolumes(deck, pair, 0, 0.5f);
      if (settings.masterOnRight) {
        e.dsp_setParameter(deck, kFxLimiter, 3, main, 0);
        e.dsp_setParameter(deck, kFxLimiter, 2, cue, 0);
      } else {
        e.dsp_setParameter(deck, kFxLimiter, 2, main, 0);
        e.dsp_setParameter(deck, kFxLimiter, 3, cue, 0);
      }
      break;
    case kOutputDeckPerPairFrontRear:
    case kOutputDeckPerCard: {
      const int own = ownPair(deck);
      // The zeros matter as much as the gain: they silence the pair the deck used before a change
      // of mode or assignment.
      for (int pair = 0; pair < 4; ++pair) e.dsp_asio_setVolumes(deck, pair, pair == own ? main : 0.0, 0.5f);
      break;
    }
    default:
      e.dsp_asio_setVolumes(deck, 0, main, 0.5f);
      for (int pair = 1; pair < 4; ++pair) e.dsp_asio_setVolumes(deck, pair, 0, 0.5f);
      break;
  }
  d.mainGain = static_cast<float>(main);
  logDeckGains(deck, main, cue);
}

// A negative curve means the one in the settings, and an unknown curve gives silence. At the
// centre, with no steepness, the curves give 1, 0.5, 0.75 and about 0.71 in the order of the
// cases.
float GetCrossfaderGain(bool rightSide, float position, int curve) {
  if (curve < 0) curve = settings.crossfaderCurve;
  const double p = position;
  double g;
  switch (curve) {
    case kCurveDoubleLinear: g = rightSide ? 2 * p : 2 - 2 * p; break;
    case kCurveLinear: g = rightSide ? p : 1 - p; break;
    case kCurveLinearFromOneAndAHalf: g = rightSide ? 1.5 * p : 1.5 - 1.5 * p; break;
    case kCurveSquareRoot: g = std::sqrt(std::max(0.0, rightSide ? p : 1 - p)); break;
    default: return 0.0f;
  }
  // Steepness 0 leaves the curve as it is; 0.1 doubles it, so the linear curve already reaches 1
  // at the centre. ApplyVolumes cuts what lies above 1.
  return static_cast<float>(g * (crossfaderSteepness * 10 + 1));
}

void SetCrossfader(float position, bool keepTarget) {
  // A disabled crossfader is held at the centre, except while automix is active and has to move
  // it.
  if (settings.disableCrossfader && !settings.automixActive) {
    crossfaderPos = crossfaderTarget = 0.5;
  } else if (position >= 0 && position <= 1) {
    // A position outside 0 to 1 is ignored, yet the gains below are still worked out again from
    // the current one.
    crossfaderPos = position;
    if (!keepTarget) crossfaderTarget = position;
  }
  crossfaderPos = std::clamp(crossfaderPos, 0.0, 1.0);
  crossfaderTarget = std::clamp(crossfaderTarget, 0.0, 1.0);
  for (int deck = 0; deck < 4; ++deck) {
    DeckState& d = players[static_cast<size_t>(deck)];
    const auto pos = static_cast<float>(crossfaderPos);
    // A deck assigned to neither side stays at full gain wherever the crossfader stands.
    d.crossfaderGain = d.crossfaderSide == 1 ? GetCrossfaderGain(false, pos, -1)
                       : d.crossfaderSide == 2 ? GetCrossfaderGain(true, pos, -1)
                                               : 1.0f;
    ApplyVolumes(deck);
  }
}

void SetMasterVolume(double volume, bool now) {
  volume = std::clamp(volume, 0.0, 1.0);
  if (now) {
    const bool changed = volume != settings.masterVolume;
    settings.masterVolume = volume;
    if (changed) reapplyDecks();
  } else {
    // Only the target is stored here; masterVolume and the deck gains stay as they are.
    settings.masterVolumeTarget = volume;
  }
  refreshSamplerMainVolumes();
}

void SetCueMasterVolume(double level) {
  level = std::clamp(level, 0.0, 1.0);
  if (level == cueMasterVolume) return;
  cueMasterVolume = level;
  reapplyDecks();
}

// A negative level toggles: a cue at 0.7 goes to 0 and the next such call brings back 0.7, or 1 if
// no level was remembered. The deck number must be valid, since it is used before ApplyVolumes
// checks it.
void SetCueVolume(int deck, float level) {
  DeckState& d = players[static_cast<size_t>(deck)];
  if (level >= 0) {
    d.cueLevel = level;
  } else if (d.cueLevel > 0) {
    d.lastCueLevel = d.cueLevel;
    d.cueLevel = 0;
  } else {
    d.cueLevel = d.lastCueLevel > 0 ? d.lastCueLevel : 1.0f;
  }
  ApplyVolumes(deck);
}

void SetCueVolumeAll(double level) {
  for (int deck = 0; deck < 4; ++deck) {
    DeckState& d = players[static_cast<size_t>(deck)];
    // A deck with its cue off stays off, but the new level is remembered below and used when its
    // cue is toggled on.
    if (d.cueLevel > 0) d.cueLevel = static_cast<float>(level);
    d.lastCueLevel = static_cast<float>(level);
    ApplyVolumes(deck);
  }
}

void SetPan(int deck, float pan) {
  DeckState& d = players[static_cast<size_t>(deck)];
  // The value -2 sends the stored pan again without changing it.
  if (pan != -2) d.pan = pan;
  d.pan = std::clamp(d.pan, -1.0, 1.0);
  // In this mode the same two limiter parameters carry master and headphones, so sending the pan
  // would overwrite them. The stored pan is still updated.
  if (settings.outputMode == kOutputSplitLeftRight) return;
  // The centre gives 1 on both channels; a pan of 0.5 gives 0.5 on the left and 1.5 on the right.
  deckEngine().dsp_setParameter(deck, kFxLimiter, 2, 1 - d.pan, 0);
  deckEngine().dsp_setParameter(deck, kFxLimiter, 3, 1 + d.pan, 0);
}

// The limiter recomputes both channel gains from its input gain and its own pan, which is never
// set: the deck's pan, or in output mode 2 the master and headphone split, is sent again after it.
void SetDeckInputGain(int deck, double gain) {
  deckEngine().dsp_setParameter(deck, kFxLimiter, 0, gain, 0);
  if (settings.outputMode == kOutputSplitLeftRight)
    ApplyVolumes(deck);
  else
    SetPan(deck, -2);
}

void SetRepeat(int deck, int flag) {
  if (deck < 0 || deck > 3) return;
  DeckState& d = players[static_cast<size_t>(deck)];
  // A line input keeps its flag, and the engine is not called.
  if (d.sourceKind == kSourceLineInput) return;
  d.repeat = flag != 0;
  deckEngine().dsp_asio_setPlayerParameter(deck, 8, d.repeat ? 1 : 0, 0, 0);
}

void SetGain(int deck, double gainDb, double peak) {
  if (peak > 1) peak = 1;
  double g = std::pow(10.0, (settings.autoGainPreAmp + gainDb) / 20.0);
  // Limits the amplified peak to 1.35. A gain of 6 dB is a factor of about 2, and with a peak of
  // 0.9 that would reach 1.8, so the factor becomes 1.5. A peak of 0 never gets here, so there is
  // no division by zero.
  if (g * peak > 1.35) g = 1.35 / peak;
  setDeckAmplification(deck, g);
  DeckState& d = players[static_cast<size_t>(deck)];
  d.gainFactor = g;
  d.replayGainApplied = true;
}

}  // namespace turnova
