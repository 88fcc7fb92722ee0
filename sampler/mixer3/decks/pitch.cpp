// A deck's tempo: pitch setting, matching and following, the speed sent to the engine, which BPM
// a deck has, beat sync, the beat grid, tapping, nudging the BPM and the pitch range.
#include <algorithm>
#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "effects/deck_effects.h"
#include "shell/exact_time.h"
#include "shell/settings.h"
#include "tags/tag_cache.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

DeckState& deckOf(int deck) { return players[static_cast<size_t>(deck)]; }
bool holdsFile(const DeckState& d) { return !d.fileName.isEmpty(); }

// The pitch that gives a deck of this BPM the tempo t, or double or half of it when nearer.
float matchingPitch(double t, double bpm) {
  // With t = 128 and bpm = 70 the plain pitch is +82.9, the doubled one +265.7 and the halved one
  // -8.6, so half wins. For a forward tempo, doubling is nearer only when t / bpm is under 2/3 and
  // halving only above 4/3, so the two never compete.
  float w = static_cast<float>(t / bpm * 100 - 100);
  const auto twice = static_cast<float>(2 * t / bpm * 100 - 100);
  const auto half = static_cast<float>((t / 2) / bpm * 100 - 100);
  if (std::fabs(twice) < std::fabs(w)) w = twice;
  else if (std::fabs(half) < std::fabs(w)) w = half;
  return w;
}

// Vinyl control in super-relative mode is paused around a pitch reset or match.
struct SuperRelativePause {
  explicit SuperRelativePause(int deck) : deck_(deck) {
    const auto i = static_cast<size_t>(deck);
    // The range check precedes both array reads. The answer is kept in active_ so that the
    // destructor restarts only what this object stopped, however the scope is left.
    active_ = deck >= 0 && deck < 4 && vinylActive[i] && settings.superRelativeMode[i];
    if (active_) stopVinylControl(deck);
  }
  ~SuperRelativePause() {
    if (active_) startVinylControl(deck_, deck_, vinylKind[static_cast<size_t>(deck_)]);
  }
  int deck_;
  bool active_;
};

}  // namespace

// Counting down lets the lowest-numbered playing deck win, as later hits overwrite earlier ones.
// The fallback, deck 1 for deck 0 and deck 0 for the rest, may be empty, so callers test it before
// matching.
int automaticMaster(int deck) {
  int master = deck == 0 ? 1 : 0;
  for (int i = 3; i >= 0; --i) {
    const DeckState& d = deckOf(i);
    if (i != deck && holdsFile(d) && !d.paused) master = i;
  }
  return master;
}

// Mode 1 matches a source deck, 2 resets to zero, 3 takes the value, and any other resends the
// pitch already held. In modes 1 and 2 glide moves just pitchTarget and leaves the present pitch
// alone.
void deckSetPitch(int deck, int mode, bool glide, int ramp, double value, int source) {
  DeckState& d = deckOf(deck);
  if (d.sourceKind == kSourceLineInput) {
    d.pitch = d.pitchTarget = 0;
    d.jogMode = 0;
    return;
  }
  const bool vinyl = deck < 4 && vinylActive[static_cast<size_t>(deck)];
  if (vinyl && superRelativeUntil[static_cast<size_t>(deck)] <= 0) {
    // Here the engine's speed determines the pitch: 1.05 reads as +5. The smoothed readout takes 1
    // % of the new value per call, so from 0 it first shows 0.05.
    const double p = (deckEngine().dsp_asio_getPlayerParameter(deck, kParamSpeed, 0, 0) - 1) * 100;
    d.pitch = static_cast<float>(settings.smoothPitchReadout ? (d.pitch * 99 + p) / 100 : p);
    d.pitchTarget = d.pitch;
  }
  // While a jog bends d.pitch, modes 1 to 3 write savedPitch instead, the pitch kept for after the
  // jog.
  const bool inJog = d.jogMode != 0;
  if (mode == 2) {
    SuperRelativePause pause(deck);
    d.syncMaster = -1;
    if (inJog) d.savedPitch = 0;
    else if (!glide) d.pitch = 0;
    d.pitchTarget = 0;
  } else if (mode == 1) {
    if (source < 0) source = automaticMaster(deck);
    const DeckState& s = deckOf(source);
    // An empty source still counts if its currentBpm is at least 55. A refused match returns
    // before vinyl control is paused.
    if (!holdsFile(s) && s.currentBpm < 55) return;
    SuperRelativePause pause(deck);
    const double bpm = d.bpm;
    const float w = matchingPitch((s.pitch + 100.0) * s.bpm / 100, bpm);
    const float w2 = matchingPitch((s.pitchTarget + 100.0) * s.bpm / 100, bpm);
    if (inJog) d.savedPitch = w;
    else if (!glide) d.pitch = w;
    d.pitchTarget = w2;
  } else if (mode == 3) {
    if (inJog) {
      d.savedPitch = static_cast<float>(value);
      return;
    }
    d.pitch = d.pitchTarget = static_cast<float>(value);
  }

  if (!(vinyl && (d.sourceKind == kSourceWholeFile || d.sourceKind == kSourceStreamed))) {
    // fabs keeps the BPM positive in reverse: 70 BPM at pitch -150 gives 35, while the speed sent
    // is -0.5.
    d.currentBpm = std::fabs(d.pitch + 100) * d.bpm / 100;
    deckEngine().dsp_asio_setPlayerParameter(deck, kParamSpeed, 1 + d.pitch / 100.0, 0, ramp);
    const int tempo = deck < 4 ? deckEffectIndex[static_cast<size_t>(deck)][kFxTempoControl] : 0;
    if (tempo > 0 && deckEffects[static_cast<size_t>(tempo)].enabled) SetEffectParameter(deck, tempo, 0.0f, QString());
  }

  // Followers are not updated while this deck jogs, or a brake or scratch would drag them along.
  if (inJog || deck > 3) return;
  for (int i = 0; i < 4; ++i) {
    DeckState& f = deckOf(i);
    if (i == deck || f.jogMode != 0 || f.syncMaster != deck) continue;
    if (d.syncMaster == i && deck > i) break;  // two decks following each other: the lower one leads
    if (f.currentBpm != d.currentBpm) SetPitch(i, 1, false, 1000, 0, -1);
  }
}

// Sources in falling order: the spacing of the first two grid marks, a confident detection for an
// unconfirmed BPM, a weaker detection while the BPM is the placeholder 50, then the stored BPM.
float deckGetBPM(int deck, bool useDetector, bool withPitch) {
  DeckState& d = deckOf(deck);
  const auto i = static_cast<size_t>(std::clamp(deck, 0, 3));
  double result;
  const double span = d.beatGridMarks[1] - d.beatGridMarks[0];
  // The stored BPM tells how many beats lie between the marks: 3920 ms at 120 BPM is 7.84, rounded
  // to 8, so a beat is 490 ms. Marks less than half a beat apart give 0 and are ignored, which
  // also avoids dividing by zero.
  const double beats = d.bpm > 0 ? std::floor(span / (60000.0 / d.bpm) + 0.5) : 0;
  if (d.beatGridMarks[1] > 0 && beats >= 1) {
    result = 60000.0 / (span / beats);
  } else if (useDetector && detectorConfidence[i] >= 50 && !d.bpmConfirmed && !bpmDetection[i].estimateTaken) {
    const double b = detectedBpm[i];
    const auto off = static_cast<float>(std::fabs(b - d.bpm));
    // Octave errors are undone when the doubled or halved value is more than twice as close to the
    // stored BPM: 64 detected against 128 stored becomes 128.
    result = off > 2 * static_cast<float>(std::fabs(2 * b - d.bpm))   ? 2 * b
             : off > 2 * static_cast<float>(std::fabs(b / 2 - d.bpm)) ? b / 2
                                                                      : b;
    const int other = deck == 0 ? 1 : 0;
    const auto round2 = [](double v) { return std::round(v * 100) / 100; };
    // If both decks already run at the same tempo to two decimals, a detection within 1 BPM is
    // dropped in favour of the stored value. Passing false keeps these inner readings off this
    // branch.
    if (round2(GetBPM(deck, false, true)) == round2(GetBPM(other, false, true)) && std::fabs(b - d.bpm) < 1 &&
        !deckOf(other).paused)
      result = d.bpm;
  } else if (d.bpm == 50 && detectorConfidence[i] >= 20) {
    result = detectedBpm[i];
  } else {
    // Reading the BPM can change the deck: an unset 0 is stored as 50.
    if (d.bpm == 0) d.bpm = 50;
    result = d.bpm;
  }
  if (withPitch) result *= std::fabs(100 + d.pitch) / 100;
  // The negated comparison also catches NaN. Callers divide 60000 by the result, so it must not be
  // zero.
  if (!(result >= 6) || !std::isfinite(result)) result = 6;
  return static_cast<float>(result);
}

// Each mark is packed into one number, the frame as the whole part and BPM / 1000 as the fraction:
// 1000 ms at 44100 Hz and 120 BPM gives 44100.12. Slots at 0 count as empty.
void SendBeatGrid(int deck) {
  DeckState& d = deckOf(deck);
  DeckEngine& e = deckEngine();
  e.dsp_asio_setPlayerParameter(deck, kParamBeatGrid, -1, 0, 0);
  const double bpm = GetBPM(deck, true, false);
  for (double mark : d.beatGridMarks)
    if (mark > 0)
      e.dsp_asio_setPlayerParameter(deck, kParamBeatGrid, std::floor(mark * d.fileSampleRate / 1000) + bpm / 1000, 0, 0);
}

void deckBeatSync(int deck) {
  const int master = automaticMaster(deck);
  DeckState& d = deckOf(deck);
  DeckState& m = deckOf(master);
  if (!holdsFile(m) && m.currentBpm < 55) return;
  // The pitch is matched first because the phase calculation at the end uses the deck's new speed.
  // It stays matched even if the next check gives up on the position.
  SetPitch(deck, 1, false, 1024, 0, -1);
  if (!settings.calculateBpm && !(d.beatGridMarks[0] > 0 && m.beatGridMarks[0] > 0)) return;
  DeckEngine& e = deckEngine();
  const auto beatOf = [&](int which, int& number, double& timeMs) {
    const double frames = e.dsp_asio_getPlayerParameter(which, kParamPosition, 0, 0);
    const double value = e.dsp_asio_getPlayerParameter(which, kParamBeat, 0, static_cast<int>(std::lround(frames)));
    // The tenths digit is the beat number: 441000.8 means beat 8 at frame 441000. Adding 0.01
    // before floor absorbs a fraction that falls just short of a whole frame.
    number = static_cast<int>(std::lround((value - std::floor(value + 0.01)) * 10));
    const double rate = deckOf(which).fileSampleRate;
    timeMs = rate > 0 ? value / (rate / 1000) : 0;
  };
  int g = 0, l = 0;
  double u = 0, v = 0;
  beatOf(deck, g, u);
  beatOf(master, l, v);
  int step;
  // Takes the shorter way round the circle of eight: from 8 to 1 is one step forward, not seven
  // back. At a distance of four both branches go through the 8/1 wrap.
  if (l > g) step = l - g < g + 8 - l ? 1 : -1;
  else step = g - l >= l + 8 - g ? 1 : -1;
  const double beatMs = 60000.0 / GetBPM(deck, true, false);
  // The guard ends the loop when the master's number lies outside 1 to 8 and could never be
  // reached.
  for (int guard = 0; g != l && guard < 8; ++guard) {
    g += step;
    if (g > 8) g = 1;
    if (g < 1) g = 8;
    u += step * beatMs;
  }
  // The master's time since its beat, in its own file's ms, is that time over its speed in
  // real time, and that times the deck's speed in the deck's file.
  const double dm = v - GetSongPosition(master);
  // dm is negative once the master is past its beat, so subtracting it moves the deck forward.
  SetSongPosition(deck, u - dm * (1 + d.pitch / 100.0) / (1 + m.pitch / 100.0));
}

void AdjustBPM(int deck, bool up, int flags, double step) {
  DeckState& d = deckOf(deck);
  if (step == 0) step = 1;
  if (flags == 1) step /= 10;
  if (flags == 2) {
    d.bpm = d.bpm > 100 ? d.bpm / 2 : d.bpm * 2;
  } else {
    const double delta = up ? step : -step;
    // Coarser steps also snap to their grid: 120.04 up by 0.1 becomes 120.1, and 119.5 up by 1
    // becomes 120.
    if (step < 0.1) d.bpm = static_cast<float>(d.bpm + delta);
    else if (step < 1) d.bpm = static_cast<float>(std::round((d.bpm + delta) * 10) / 10);
    else d.bpm = static_cast<float>(std::nearbyint(d.bpm + delta));  // halves to even
  }
  if (d.tag) d.tag->setBPM(d.bpm);
  // Confirmed before the grid is sent, since GetBPM could otherwise prefer a detected tempo to the
  // one just set.
  d.bpmFromTag = d.bpmConfirmed = true;
  SendBeatGrid(deck);
}

void deckTapBPM(int deck, bool beatOnly) {
  DeckState& d = deckOf(deck);
  const double beat = 60000.0 / GetBPM(deck, false, false);
  if (beatOnly) {
    d.nextBeatMs = d.positionMs + beat;
    d.beatCounter = 0;
    return;
  }
  d.nextBeatMs = d.positionMs + 2 * beat;
  d.beatCounter = (d.beatCounter + 1) % 4;
  // The newest tap sits in slot 50 and older ones move down, with 0 marking an unused slot. A
  // pause over 1200 ms, slower than 50 BPM, discards the earlier taps.
  std::rotate(d.tapTimes.begin(), d.tapTimes.begin() + 1, d.tapTimes.end());
  d.tapTimes[50] = exactTimeMs();
  if (d.tapTimes[50] - d.tapTimes[49] > 1200) std::fill(d.tapTimes.begin(), d.tapTimes.begin() + 50, 0.0);
  int found = -1;
  double tempo = 0;
  for (int i = 0; i < 50 && found < 0; ++i) {
    const double t = d.tapTimes[static_cast<size_t>(i)];
    if (t == 0) {
      d.bpmFromTag = d.bpmConfirmed = false;
      continue;
    }
    // Averages over all intervals since the oldest usable tap, which evens out single uneven taps.
    const double length = (d.tapTimes[50] - t) / (50 - i);
    if (length > 0 && 60000.0 / length < 350) {
      found = i;
      tempo = 60000.0 / length;
    }
  }
  if (found < 0) return;
  if (std::fabs(d.bpm - tempo) < 0.7 && found < 20) d.bpmFromTag = d.bpmConfirmed = true;
  // Back to the track's own speed: the inverse of currentBpm = bpm x (100 + pitch) / 100.
  d.bpm = static_cast<float>(tempo * 100 / (100 + d.pitch));
  if (d.tag) d.tag->setBPM(d.bpm);
  // Ten steady taps put the oldest at slot 41 and earn 222; two taps leave it at 49, and 1 / 3
  // rounds to 0.
  d.bpmConfidence = found < 42 ? 222 : static_cast<int>(std::lround((50 - found) / 3.0));
}

void deckCyclePitchRange(int deck, bool down) {
  static constexpr float kRanges[] = {4, 8, 16, 24, 50, 100};
  DeckState& d = deckOf(deck);
  const auto* it = std::find(std::begin(kRanges), std::end(kRanges), d.pitchRange);
  if (it == std::end(kRanges)) {
    d.pitchRange = down ? 50 : 4;
    return;
  }
  const auto i = it - std::begin(kRanges);
  // Adding 5 modulo 6 steps back without a negative index, so 4 down wraps to 100.
  d.pitchRange = down ? kRanges[(i + 5) % 6] : kRanges[(i + 1) % 6];
}

}  // namespace turnova
