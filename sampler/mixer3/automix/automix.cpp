/*
 * Runs the automix as a state machine, one step per call of doAutoAdvance. One deck is "playing"
 * while the other goes from "detecting" through a waiting state to a mixing one; endMix then swaps
 * the roles and refills the faded deck. The branches share the deck states, mixStartMs,
 * gapDeadline and the crossfader, and their order matters: a state set by one branch can be acted
 * on by a later one in the same step. The step sets the crossfader's target and reads its position
 * to learn that a fade is over.
 */
#include "automix/automix.h"

#include <cmath>

#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/mixer_state.h"
#include "library/playlist_window.h"
#include "shell/exact_time.h"
#include "shell/settings.h"

namespace turnova {
namespace {

const QString kPlaying = QStringLiteral("playing");
const QString kDetecting = QStringLiteral("detecting");
const QString kWaitForMix = QStringLiteral("waitformix");
const QString kWaitForQuickMix = QStringLiteral("waitforquickmix");
const QString kMixing = QStringLiteral("mixing");
const QString kQuickMixing = QStringLiteral("quickmixing");

DeckState& deckOf(int deck) { return players[static_cast<size_t>(deck)]; }
QString& stateOf(int deck) { return autoAdvanceState[static_cast<size_t>(deck)]; }

// Clears the flag on each way out of the step, early returns included; otherwise one return would
// block the automix for good.
class BusyGuard {
 public:
  BusyGuard() { automixBusy = true; }
  ~BusyGuard() { automixBusy = false; }
};

// The beat nearest the deck's position: its time (ms) and its number 1-8 in the engine's
// groups of eight (0 for a track without beats).
struct Beat {
  double ms;
  int number;
};
// The lookup packs two values into one number: the whole part is the beat's frame, the first
// decimal its count. At 44100 Hz, 88200.3 means about 2000 ms and beat 3. The decimal is rounded,
// not cut, since .3 has no exact binary form.
Beat nearestBeat(int deck) {
  const DeckState& d = deckOf(deck);
  const double r = deckEngine().dsp_asio_getPlayerParameter(
      deck, kParamBeat, 0, static_cast<int>(std::lround(d.fileSampleRate / 1000 * d.positionMs)));
  return {r * 1000 / d.fileSampleRate, static_cast<int>(std::lround((r - std::floor(r)) * 10))};
}

double secondsLeft(int deck) {
  const DeckState& d = deckOf(deck);
  // Without a real length the answer is 999, well above the 70 s at which the next track is
  // prepared, so no mix begins.
  if (d.lengthMs <= 1000) return 999;
  const double end = d.audioEndFound ? d.audioEndMs : d.lengthMs;
  return (end - d.positionMs) / 1000;
}

// Both decks loaded and one chosen to play: the one that is heard (or at least not paused).
void startUp(int mode) {
  if (mode != 3)
    for (int deck : {0, 1})
      if (deckOf(deck).fileName.isEmpty() || deckOf(deck).sourceKind == kSourceLineInput) LoadNextSong(deck, -1);
  DeckState& d1 = deckOf(0);
  DeckState& d2 = deckOf(1);
  if (d1.fileName.isEmpty() && d2.fileName.isEmpty()) return;
  // The states stay empty here, so the next step comes back to startUp and tries again.
  if (d2.fileName.isEmpty()) {
    PlaySong(0);
    return;
  }
  // Equal gains choose the first deck that is running; unequal ones the first that is running and
  // has gain. If no test holds, deck 0 is taken.
  const float g1 = d1.mainGain, g2 = d2.mainGain;
  int chosen = 0;
  if (g1 == g2 && !d1.paused) chosen = 0;
  else if (g1 == g2 && !d2.paused) chosen = 1;
  else if (g1 > 0 && !d1.paused) chosen = 0;
  else if (g2 > 0 && !d2.paused) chosen = 1;
  else if (g1 < g2 && !d2.paused) chosen = 1;
  crossfaderTarget = chosen;
  if (mode == 2) settings.automixFadeTime = 3.0f;
  stateOf(chosen) = kPlaying;
  stateOf(1 - chosen) = kDetecting;
  PlaySong(chosen);
  SetCrossfader(-1, true);
}

// Runs once per track, since it moves the deck out of "detecting". Tempi less than 9 BPM apart
// count as close: 126 and 128 can be matched, 120 and 129 cannot and get the quick mix.
void prepareNextTrack(int p, int o, int mode, double mixLength) {
  const double bp = GetBPM(p, true, true);
  const double bo = GetBPM(o, true, false);
  if (deckOf(o).jogMode != 0) SetJogMode(o, 0);
  const bool close = std::fabs(bp - bo) < 9;
  if (close && mode > 0)
    SetPitch(o, 1, false, 0, 0.0, -1);
  else
    SetPitch(o, 2);
  // A negative mix length, a pause between tracks, rules out the beat-matched mix whatever the
  // tempi are.
  const bool confident = detectorConfidence[0] >= 18 && detectorConfidence[1] >= 18;
  stateOf(o) = close && confident && mixLength > 0 ? kWaitForMix : kWaitForQuickMix;
}

// Cues the incoming deck on its nearest beat and arms the mix at the playing deck's next bar.
void armBeatMatchedMix(int p, int o) {
  // The cue comes first because nearestBeat looks around the deck's current position.
  GotoCue(o);
  Beat bp = nearestBeat(p);
  const Beat bo = nearestBeat(o);
  SetSongPosition(o, bo.ms);
  // The engine counts beats in groups of eight; a bar has four.
  int n = bp.number > 0 ? ((bp.number - 1) % 4) + 1 : bp.number;
  // Beat 7 of the eight is beat 3 of its bar. At 126 BPM a beat lasts 476.2 ms, so the mix starts
  // two beats, 952.4 ms, after it. A track without beats has n = 0, which one step turns into 1.
  const double beat = 60000.0 / GetBPM(p, true, false);
  const auto step = [&] {
    bp.ms += beat;
    if (++n > 4) n = 1;
  };
  // A beat already passed cannot start the mix, even if it was the first of a bar.
  if (bp.ms <= deckOf(p).positionMs) step();
  while (n != 1) step();
  mixStartMs = bp.ms;
}

void startMix(int o, int mode, double timeLeft) {
  // With a later start point the deck stays silent here, and doAutoAdvance starts it once the
  // crossfader has passed that point.
  if (settings.autoFadeStartSong < 0.05) {
    PlaySong(o);
    if (mode == 1 || mode == 2) BeatSync(o);
  }
  // In mode 2 the fade takes exactly the time the playing track has left.
  if (mode == 2) settings.automixFadeTime = static_cast<float>(timeLeft);
  if (settings.automixFadeTime < 0.2) SetCrossfader(0.5f, false);
  crossfaderTarget = o;
  // Disarms the mix; a leftover time would make the next one skip its cueing.
  mixStartMs = -1;
  stateOf(o) = kMixing;
}

// Holds the incoming deck's beats on the playing deck's through jog mode 3's pitch offset.
void nudgePhase(int p, int o, int mode, double timeLeft) {
  const auto realTimeToBeat = [](int deck) {
    const DeckState& d = deckOf(deck);
    // Converts file time to real time: at pitch +25, 100 ms of the file pass in 80 ms.
    return 100.0 / (d.savedPitch + 100) * (nearestBeat(deck).ms - d.positionMs);
  };
  const double tp = realTimeToBeat(p);
  double to = realTimeToBeat(o);
  const double beat = 100.0 / (deckOf(o).savedPitch + 100) * 60000.0 / GetBPM(o, true, false);
  // Written as a negation so that NaN is turned away too.
  if (!(beat > 0)) return;
  while (to < tp) to += beat;
  // Folded to the nearer beat: with tp 10, to 460 and a beat of 476, d is 450, then -26, and the
  // deck is slowed by 1.5. A positive d means that the incoming beat is late. Up to 7 ms either
  // way is left alone.
  double d = to - tp;
  if (d > beat / 2) d -= beat;
  double nudge = d > 34 ? 4.0 : d > 20 ? 1.5 : d > 13 ? 0.4 : d > 7 ? 0.1 :
                 d < -34 ? -4.0 : d < -20 ? -1.5 : d < -13 ? -0.4 : d < -7 ? -0.1 : 0.0;
  if (IsStopped(o) == 1 || timeLeft < 1.5 || IsStopped(p) == 1) nudge = 0;
  if (nudge != 0 && mode > 0)
    SetJogMode(o, 3, nudge);
  else
    SetJogMode(o, 0);
}

void startQuickMix(int o, int mode, double timeLeft) {
  if (mode == 2) settings.automixFadeTime = static_cast<float>(timeLeft);
  // A pause that has run out arrives here with no time left, so the fade starts from the centre.
  if (timeLeft < 0.2) SetCrossfader(0.5f, false);
  if (IsStopped(o) != 0 && settings.autoFadeStartSong < 0.05) PlaySong(o);
  crossfaderTarget = o;
  stateOf(o) = kQuickMixing;
}

void markInList(CustomListBox& list, const QString& shownFolder, const QString& file) {
  if (!frmPlaylist::Visible()) return;
  if (!frmPlaylist::autoPlayFolder.isEmpty() && frmPlaylist::autoPlayFolder != shownFolder) return;
  const int count = list.NumberOfItems;
  int from = 1;
  // The same file may stand in the list more than once. If the row last played holds it, that row
  // is marked instead of an earlier copy.
  const int previous = frmPlaylist::prevPlayOrder;
  if (previous >= 1 && previous <= count && list.GetItemByColumnName(previous, QStringLiteral("FileName")) == file)
    from = previous;
  for (int row = from; row <= count; ++row) {
    if (list.GetItemByColumnName(row, QStringLiteral("FileName")) != file) continue;
    list.SetBold(row);
    list.RedrawListbox();
    return;
  }
}

void endMix(int p, int o, int mode) {
  stateOf(p) = kDetecting;
  stateOf(o) = kPlaying;
  if (mode != 3) {
    // A failed load means no next song; with the stop option set the automix ends here, which also
    // holds back the second try below.
    if (!LoadNextSong(p, -1) && settings.stopAtEndOfPlaylist == 1) settings.automixActive = false;
    if (deckOf(p).lengthMs <= 1 && settings.automixActive) LoadNextSong(p, p);
  }
  crossfaderPos = o;
  SetCrossfader(-1, true);
  const QString file = deckOf(o).fileName;
  markInList(frmPlaylist::LB1(), frmPlaylist::CurrentPlaylist, file);
  markInList(frmPlaylist::LB2(), frmPlaylist::CurrentPath, file);
}

// A deck matched far from its own tempo comes back toward +-3 % by 0.5 % every 15 s.
void driftTempo(int p) {
  const double now = exactTimeMs();
  if (!(now - tempoDriftTime > 15000)) return;
  DeckState& d = deckOf(p);
  // Waits until the last change has arrived. From 7 the target goes 6.5, 6.0 and so on, reaching
  // 3.0 after eight steps and staying there.
  if (d.pitch < -3 && d.pitchTarget == d.pitch)
    d.pitchTarget = d.pitch + 0.5f;
  else if (d.pitch > 3 && d.pitchTarget == d.pitch)
    d.pitchTarget = d.pitch - 0.5f;
  tempoDriftTime = now;
}

}  // namespace

void doAutoAdvance() {
  if (!settings.automixActive || automixBusy) return;
  BusyGuard busy;
  const int mode = settings.autoAdvanceMode;
  // Mode 2 ignores the user's fade time, since startMix and startQuickMix overwrite it with the
  // time left.
  const double mixLength = mode == 2 ? 20 : settings.automixFadeTime;
  const double quickMixLength = mode == 2 ? 3 : settings.automixFadeTime;

  // No deck is in charge, so half-finished states are dropped and startUp chooses afresh.
  if (stateOf(0) != kPlaying && stateOf(1) != kPlaying) {
    stateOf(0).clear();
    stateOf(1).clear();
  }
  // Someone paused the playing deck and runs the other by hand: the roles swap and the crossfader
  // follows.
  if (stateOf(1) == kDetecting && stateOf(0) == kPlaying && deckOf(0).paused && !deckOf(1).paused) {
    stateOf(0) = kDetecting;
    stateOf(1) = kPlaying;
    SetCrossfader(1, true);
  } else if (stateOf(0) == kDetecting && stateOf(1) == kPlaying && deckOf(1).paused && !deckOf(0).paused) {
    stateOf(1) = kDetecting;
    stateOf(0) = kPlaying;
    SetCrossfader(0, true);
  }
  if (stateOf(0).isEmpty() || stateOf(1).isEmpty()) {
    startUp(mode);
    if (stateOf(0).isEmpty() || stateOf(1).isEmpty()) return;
  }

  const int p = stateOf(0) == kPlaying ? 0 : 1;
  const int o = 1 - p;
  double timeLeft = secondsLeft(p);
  const double now = exactTimeMs();

  const bool mixing = stateOf(o) == kMixing || stateOf(o) == kQuickMixing;
  if (mixing && settings.autoFadeStartSong > 0) {
    const double fade = settings.autoFadeStartSong;
    // With a start point of 0.3 the deck starts beyond 0.3 on the way to side 1, and below 0.7 on
    // the way to side 0.
    const bool passed = (crossfaderTarget > 0.5 && crossfaderPos > fade) ||
                        (crossfaderTarget <= 0.5 && crossfaderPos < 1 - fade);
    // Started and synced once, when it goes from stopped to playing: a sync a frame would seek
    // a frame through the whole fade.
    if (passed && IsStopped(o) != 0) {
      PlaySong(o);
      if (stateOf(o) == kMixing && (mode == 1 || mode == 2)) BeatSync(o);
    }
  }

  // Pushed ahead while the track plays, it stands still once the track stops: a fade time of -5
  // gives a gap of 5 s.
  if (deckOf(p).lengthMs > 1000 && mixLength < 0 && !deckOf(p).paused) gapDeadline = now + std::fabs(mixLength) * 1000;

  if (stateOf(o) == kDetecting && timeLeft <= 70) prepareNextTrack(p, o, mode, mixLength);

  if (stateOf(o) == kWaitForMix && timeLeft <= mixLength) {
    // Arming and starting take separate steps. A start time beyond the track's end could not be
    // reached, so it starts the mix at once.
    if (!(mixStartMs > 0))
      armBeatMatchedMix(p, o);
    else if (deckOf(p).positionMs >= mixStartMs || mixStartMs > deckOf(p).lengthMs)
      startMix(o, mode, timeLeft);
  } else if (stateOf(o) == kMixing && mixLength > 10) {
    nudgePhase(p, o, mode, timeLeft);
  } else if (stateOf(o) == kWaitForQuickMix) {
    // Once the pause after a stopped track has run out, that track has no time left.
    const bool gapOver = mixLength < 0 && now > gapDeadline;
    if (gapOver && deckOf(p).paused) timeLeft = 0;
    if (gapOver || timeLeft <= quickMixLength) startQuickMix(o, mode, timeLeft);
  }

  // A deck's index doubles as its side of the crossfader, so equality means the fade has fully
  // arrived.
  if ((stateOf(o) == kMixing || stateOf(o) == kQuickMixing) && crossfaderPos == o) endMix(p, o, mode);

  // Takes back a leftover nudge. After endMix the deck o is already "playing", so its offset is
  // cleared in that same step.
  if (stateOf(o) != kWaitForMix && stateOf(o) != kMixing && deckOf(o).jogMode == 3) SetJogMode(o, 0);
  if (deckOf(p).jogMode == 3) SetJogMode(p, 0);
  if (stateOf(o) == kDetecting) driftTempo(p);
}

}  // namespace turnova
