// A deck's loop: in and out (free or snapped to beats), loops of beats or milliseconds, moving,
// resizing, storing and retrieving loops, reloop and exit.
//
// A file deck loops in the engine player (loop in, out and on, player parameters 13, 15 and 16,
// in frames) under its loop effect record. A deck that plays line input, or whose absolute
// vinyl control must keep running, cannot loop its player: it loops its echo instead, which
// takes no more input and repeats its buffer at full feedback (an "echo deck").
#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/loop_state.h"
#include "effects/deck_effects.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/value_engine.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

constexpr int kDecoderAbsolute = 14;  // FinalScratch decoder parameter (kind 2): 0 tracks absolutely
constexpr int kKindFinalScratch = 2;

bool mixerDeck(int deck) { return deck >= 0 && deck < 4; }
// No range check here: a deck of -1 would become a huge index through the cast, so callers test
// mixerDeck first.
DeckState& deckOf(int deck) { return players[static_cast<size_t>(deck)]; }
bool isFileDeck(const DeckState& d) { return d.sourceKind == kSourceWholeFile || d.sourceKind == kSourceStreamed; }

double param(int deck, int id) { return deckEngine().dsp_asio_getPlayerParameter(deck, id, 0, 0); }
void setParam(int deck, int id, double value) { deckEngine().dsp_asio_setPlayerParameter(deck, id, value, 0, 0); }

DeckEffect& loopRecord(int deck) { return deckEffect(deck, kEffectLoop); }
DeckEffect& echoRecord(int deck) { return deckEffect(deck, kEffectEcho); }
// Called last, once the record's paramValue fields are written.
void applyLoopRecord(int deck) {
  SetEffectParameter(deck, deckEffectIndex[static_cast<size_t>(deck)][kEffectLoop], 0.0f, QString());
}
void applyEchoRecord(int deck) {
  SetEffectParameter(deck, deckEffectIndex[static_cast<size_t>(deck)][kEffectEcho], 0.0f, QString());
}

// vinylActive is tested first, so the decoder is asked only while vinyl control runs.
bool absoluteVinyl(int deck) {
  return vinylActive[static_cast<size_t>(deck)] &&
         deckEngine().dsp_asio_getPlayerParameter(deck, kDecoderAbsolute, kKindFinalScratch, 0) == 0;
}

// Loops through its echo: line input, or absolute vinyl control that a loop must not stop.
bool isEchoDeck(int deck) {
  return deckOf(deck).sourceKind == kSourceLineInput || (absoluteVinyl(deck) && settings.vinylLoopBehaviour == 0);
}

// A beat of the track at its own speed, in file frames and in ms.
double beatFrames(int deck) { return 60.0 * deckOf(deck).fileSampleRate / GetBPM(deck, true, false); }
double beatMs(int deck) { return 60000.0 / GetBPM(deck, true, false); }

// A positive amount is beats, zero or negative minus milliseconds; in file frames.
double distanceFrames(int deck, float amount) {
  // At 120 BPM and 44100 Hz, 2 gives 44100 frames and -500 gives 22050.
  return amount > 0 ? amount * beatFrames(deck) : -amount * deckOf(deck).fileSampleRate / 1000.0;
}

void setEchoLengthBeats(int deck, double beats) {
  skinSetValue(kValueEffectbpm, QStringLiteral("echo_length"), beats, deck);
}

// The mark is in frames but SetSongPosition takes ms: 132300 frames at 44100 Hz is 3000 ms.
// Without a sample rate the deck stays where it is.
void jumpToLoopIn(int deck) {
  const double rate = deckOf(deck).fileSampleRate;
  if (rate > 0) SetSongPosition(deck, param(deck, kParamLoopIn) / (rate / 1000.0));
}

// Switches on the record with the length it already holds, so SetLoopBeats or SetLoopLength comes
// before.
void startPlayerLoop(int deck) {
  loopRecord(deck).paramValue[1] = 1;
  applyLoopRecord(deck);
}

// Value 1 switches the echo on and value 2 at 0 cuts its input; ExitLoop reverses both.
void startEchoLoop(int deck) {
  DeckEffect& echo = echoRecord(deck);
  echo.paramValue[1] = 1;
  echo.paramValue[2] = 0;
  applyEchoRecord(deck);
}

}  // namespace

// Effect index 0 counts as no loop effect. On an echo deck the echo must be on with its input cut,
// so an ordinary echo is not taken for a loop.
bool IsLoopActive(int deck) {
  if (!mixerDeck(deck) || deckEffectIndex[static_cast<size_t>(deck)][kEffectLoop] == 0) return false;
  if (isEchoDeck(deck)) {
    const DeckEffect& echo = echoRecord(deck);
    return echo.paramValue[1] == 1 && echo.paramValue[2] == 0;
  }
  return loopRecord(deck).paramValue[1] == 1;
}

float GetLoopBeats(int deck) { return deckOf(deck).loopBeats; }

// Read from the record in frames, so it also tells the prepared length while no loop runs; 22050
// frames at 44100 Hz is 500 ms.
float GetLoopLength(int deck) {
  const double rate = deckOf(deck).fileSampleRate;
  if (!mixerDeck(deck) || rate < 10) return 0;
  return static_cast<float>(loopRecord(deck).paramValue[0] * 1000.0 / rate);
}

// Zero means either no running loop or one that starts at the very beginning; IsLoopActive tells
// them apart.
double GetLoopStart(int deck) {
  const double rate = deckOf(deck).fileSampleRate;
  if (rate < 10 || !IsLoopActive(deck)) return 0;
  return param(deck, kParamLoopIn) / (rate / 1000.0);
}

// Puts the loop-in at the play position. The user mark is set only while no loop runs; in a
// running loop just the start moves.
void SetLoopIn(int deck, bool keep, bool notWhileLooping) {
  if (!mixerDeck(deck)) return;
  DeckState& d = deckOf(deck);
  // Only the flag is cleared; the loop-in frame stays in the engine. With keep, a second press
  // sets the mark anew.
  if (d.loopInSetByUser && !keep) {  // pressed twice: the mark is cancelled
    d.loopInSetByUser = false;
    return;
  }
  const bool active = IsLoopActive(deck);
  if (active && notWhileLooping) return;
  setParam(deck, kParamLoopIn, param(deck, kParamPosition));
  if (!active) d.loopInSetByUser = true;
}

// Ends the loop at the play position, or ends a running loop if mayExit. With fromMark an idle
// deck needs the mark of SetLoopIn, which is used up here; otherwise a loop-in above 0 and not
// after the position is enough.
void SetLoopOut(int deck, bool snap, bool mayExit, bool fromMark) {
  if (!mixerDeck(deck)) return;
  DeckState& d = deckOf(deck);
  const bool active = IsLoopActive(deck);
  const double in = param(deck, kParamLoopIn);
  const double position = param(deck, kParamPosition);
  if (!fromMark) {
    if (!active && !(in > 0 && in <= position)) return;
  } else if (!active) {
    if (!d.loopInSetByUser) return;
    d.loopInSetByUser = false;
  }
  DeckEffect& loop = loopRecord(deck);
  // Both the record and the engine switch are cleared, as IsLoopActive reads the record. The marks
  // stay, so Reloop can take them up again.
  if (param(deck, kParamLoopOn) == 1 && mayExit) {
    loop.paramValue[1] = 0;
    setParam(deck, kParamLoopOn, 0);
    return;
  }
  double out = position;
  if (snap && d.fileSampleRate > 0) {
    const double beat = beatFrames(deck);
    const double beats = (position - in) / beat;
    // Anything under 0.75 beats becomes half a beat, so a snapped loop never has zero length. The
    // rest rounds to whole beats, ties to even: 2.5 gives 2 and 3.5 gives 4.
    const double count = beats < 0.75 ? 0.5 : std::nearbyint(beats);
    d.loopBeats = static_cast<float>(count);
    out = in + count * beat;
  }
  // Unsnapped, the position may lie at or before the loop-in; then nothing changes. The out mark
  // is written before the loop is switched on, so it does not start with an old end.
  if (out > in) {
    setParam(deck, kParamLoopOut, out);
    loop.paramValue[1] = 1;
    setParam(deck, kParamLoopOn, 1);
    loop.paramValue[0] = static_cast<float>(out - in);
  }
}

// Sets the length without starting a loop. A negative tempoDeck means the deck's own tempo.
void SetLoopBeats(int deck, float beats, int tempoDeck) {
  if (!mixerDeck(deck)) return;
  if (tempoDeck < 0) tempoDeck = deck;
  DeckState& d = deckOf(deck);
  if (isEchoDeck(deck)) {
    setEchoLengthBeats(deck, beats);
  } else if (tempoDeck == deck) {
    DeckEffect& loop = loopRecord(deck);
    const double beat = beatFrames(deck);
    loop.paramValue[0] = static_cast<float>(beats * beat);
    // A running loop keeps its synchronised length. Otherwise it is 0 when the option is off, and
    // at least two beats when on: at 120 BPM and 44100 Hz, 1 beat prepares 44100 frames and 4
    // beats 88200.
    if (!IsLoopActive(deck))
      loop.paramValue[2] = !synchronizedLoop ? 0.0f : beats < 2 ? static_cast<float>(2 * beat) : loop.paramValue[0];
    applyLoopRecord(deck);
  } else {
    // Beats of the other deck's tempo as it is heard now.
    DeckEffect& loop = loopRecord(deck);
    // The pitch factor is needed because a faster deck uses up more file frames per second heard:
    // 4 beats of 130 BPM at 48000 Hz and +5 % are 4 x 60 x 48000 x 1.05 / 130, about 93046 frames.
    loop.paramValue[0] = static_cast<float>(beats * 60.0 * d.fileSampleRate * (1 + d.pitch / 100.0) /
                                            GetBPM(tempoDeck, true, true));
    loop.paramValue[2] = 0;
    applyLoopRecord(deck);
  }
  // Counted in beats of the tempo deck, which need not be this deck's own.
  d.loopBeats = beats;
}

// The length in ms is also kept as beats: 250 ms at 120 BPM is 0.5. Echo decks, and decks with
// neither a file name nor line input, get it as echo length.
void SetLoopLength(int deck, float ms) {
  if (!mixerDeck(deck)) return;
  DeckState& d = deckOf(deck);
  const double beats = ms / beatMs(deck);
  if (isEchoDeck(deck) || (d.fileName.isEmpty() && d.sourceKind != kSourceLineInput)) {
    setEchoLengthBeats(deck, beats);
  } else if (isFileDeck(d)) {
    DeckEffect& loop = loopRecord(deck);
    loop.paramValue[0] = static_cast<float>(ms * d.fileSampleRate / 1000.0);
    // At least two beats whatever synchronizedLoop says: 250 ms at 120 BPM still prepares 1000 ms.
    loop.paramValue[2] = static_cast<float>(std::max(2 * beatFrames(deck), static_cast<double>(loop.paramValue[0])));
    applyLoopRecord(deck);
  }
  d.loopBeats = static_cast<float>(beats);
}

// Both marks move by the same distance, so the record's length and loopBeats stay valid.
void deckMoveLoop(int deck, float amount, bool backward) {
  if (!mixerDeck(deck) || !isFileDeck(deckOf(deck)) || isEchoDeck(deck)) return;
  double d = distanceFrames(deck, amount);
  if (backward) d = -d;
  setParam(deck, kParamLoopIn, param(deck, kParamLoopIn) + d);
  setParam(deck, kParamLoopOut, param(deck, kParamLoopOut) + d);
}

// The sign of amount picks the unit, beats or ms, and shorter picks the direction.
void deckChangeLoopLength(int deck, float amount, bool shorter) {
  if (!mixerDeck(deck)) return;
  DeckState& d = deckOf(deck);
  if (isFileDeck(d) && !isEchoDeck(deck)) {
    double change = distanceFrames(deck, amount);
    if (shorter) change = -change;
    DeckEffect& loop = loopRecord(deck);
    const double bpm = GetBPM(deck, true, false);
    if (param(deck, kParamLoopOn) != 0) {
      const double in = param(deck, kParamLoopIn), out = param(deck, kParamLoopOut);
      // A change that goes too far is refused whole, not cut down: with in at 1000 and a change of
      // -44100, an out of 45121 becomes 1021, while 45120 stays.
      if (in + 20 >= out + change) return;  // a loop never becomes shorter than 20 frames
      setParam(deck, kParamLoopOut, out + change);
      loop.paramValue[0] = static_cast<float>(out + change - in);
      d.loopBeats = static_cast<float>(bpm * (out + change - in) / d.fileSampleRate / 60);
    } else {
      // With no loop running the engine marks are left alone; only the prepared length changes.
      loop.paramValue[0] = static_cast<float>(loop.paramValue[0] + change);
      d.loopBeats = static_cast<float>(bpm * loop.paramValue[0] / d.fileSampleRate / 60);
    }
  } else if (amount > 0) {
    SetLoopBeats(deck, shorter ? d.loopBeats - amount : d.loopBeats + amount, deck);
  } else {
    // The echo is what loops here: its own length is the one to change, not the player's loop
    // record, which such a deck never hears.
    const double current = skinGetValue(kValueEffectbpm, QStringLiteral("echo_length"), deck) * beatMs(deck);
    // The amount is zero or negative here, hence the absolute value: a 2-beat echo at 120 BPM is
    // 1000 ms, and -100 makes it 900 or 1100.
    SetLoopLength(deck, static_cast<float>(shorter ? current - std::fabs(amount) : current + std::fabs(amount)));
  }
}

// Works through the difference in beats: 4 beats times 0.5 is shortened by 2. The amount passed on
// is positive, since a negative one would be read as ms; factor 1 does nothing.
void MultiplyLoopLength(int deck, float factor) {
  if (!mixerDeck(deck)) return;
  const float beats = deckOf(deck).loopBeats;
  const float change = beats * factor - beats;
  if (change > 0) ChangeLoopLength(deck, change, false);
  else if (change < 0) ChangeLoopLength(deck, -change, true);
}

// Needs a running player loop. The marks are stored in ms, so RetrieveLoop can convert them back
// with the deck's sample rate.
void StoreLoop(int deck, int n) {
  if (!mixerDeck(deck) || n < 0 || n >= static_cast<int>(deckOf(deck).storedLoops.size())) return;
  if (!(param(deck, kParamLoopOn) > 0.5)) return;
  const double perMs = param(deck, kParamFileRate) / 1000.0;
  if (perMs <= 0) return;
  deckOf(deck).storedLoops[static_cast<size_t>(n)] = {param(deck, kParamLoopIn) / perMs,
                                                      param(deck, kParamLoopOut) / perMs};
}

void RetrieveLoop(int deck, int n) {
  if (!mixerDeck(deck) || n < 0 || n >= static_cast<int>(deckOf(deck).storedLoops.size())) return;
  DeckState& d = deckOf(deck);
  const StoredLoop stored = d.storedLoops[static_cast<size_t>(n)];
  // Two zeros mark an empty slot.
  if (stored.startMs == 0 && stored.endMs == 0) return;
  // Off while position and marks change, so the player does not loop between an old mark and a new
  // one.
  setParam(deck, kParamLoopOn, 0);
  const double perMs = d.fileSampleRate / 1000.0;
  const double start = stored.startMs * perMs, end = stored.endMs * perMs;
  const double position = param(deck, kParamPosition);
  if (start > position) {
    // Forward by whole beats, so the deck keeps its beat phase.
    const double beats = std::nearbyint((start - position) / beatFrames(deck));
    // With the start 10.4 beats ahead the deck jumps 10 and plays the last 0.4 into the loop. A
    // start already passed causes no jump.
    SetSongPosition(deck, position / perMs + beats * beatMs(deck));
  }
  // Compared as whole frames, because the way through ms can leave tiny fractions; equal marks are
  // not sent again.
  if (!(std::nearbyint(param(deck, kParamLoopIn)) == std::nearbyint(start) &&
        std::nearbyint(param(deck, kParamLoopOut)) == std::nearbyint(end))) {
    setParam(deck, kParamLoopIn, start);
    setParam(deck, kParamLoopOut, end);
  }
  setParam(deck, kParamLoopOn, 1);
  // The engine was switched directly, so the record is brought in line for IsLoopActive and later
  // length changes.
  DeckEffect& loop = loopRecord(deck);
  loop.paramValue[1] = 1;
  loop.paramValue[0] = static_cast<float>((stored.endMs - stored.startMs) * perMs);
  d.loopBeats = static_cast<float>(loop.paramValue[0] / beatFrames(deck));
}

// A running loop is left if exit is set, else restarted from its start, which also starts a paused
// deck.
void Reloop(int deck, bool exit) {
  if (!mixerDeck(deck)) return;
  if (IsLoopActive(deck)) {
    if (exit) {
      ExitLoop(deck);
      return;
    }
    jumpToLoopIn(deck);
    if (deckOf(deck).paused) PlaySong(deck);
    return;
  }
  const double in = param(deck, kParamLoopIn), out = param(deck, kParamLoopOut);
  // An idle deck needs an out mark after the in mark. It loops again without being started if
  // paused; with no valid loop it just jumps to the loop-in, unless exit is set.
  if (out > 0 && out > in) {
    loopRecord(deck).paramValue[1] = 1;
    jumpToLoopIn(deck);
    setParam(deck, kParamLoopOn, 1);
  } else if (!exit) {
    jumpToLoopIn(deck);
  }
}

// Chooses between player and echo loop. An absolute vinyl deck stays on vinyl with behaviour 0 and
// loops its echo, turns relative with 1, and loses vinyl control with 2; stopVinyl ends the
// control in each case. Vinyl already relative loops in the player under 0 and 1.
void StartLoop(int deck, bool stopVinyl) {
  if (!mixerDeck(deck)) return;
  const auto i = static_cast<size_t>(deck);
  if (deckOf(deck).sourceKind == kSourceLineInput) {
    startEchoLoop(deck);
    return;
  }
  if (vinylActive[i]) {
    const int behaviour = settings.vinylLoopBehaviour;
    if (behaviour == 1) {
      if (stopVinyl) {
        stopVinylControl(deck);
      } else if (!settings.vinylRelative[i]) {
        SetVinylRelative(deck, true);
        // Noted only when the loop made the switch, so a relative mode the user chose is not
        // undone by the next load.
        loopMadeRelative[i] = true;
      }
    } else if (behaviour == 2) {
      stopVinylControl(deck);
    } else if (stopVinyl) {
      stopVinylControl(deck);
    } else if (absoluteVinyl(deck)) {
      startEchoLoop(deck);
      return;
    }
  }
  startPlayerLoop(deck);
}

// Goes by which record is on, not by isEchoDeck, so a loop can still be left after the vinyl mode
// or setting changed.
void ExitLoop(int deck) {
  if (!mixerDeck(deck) || deckEffectIndex[static_cast<size_t>(deck)][kEffectLoop] == 0) return;
  DeckEffect& loop = loopRecord(deck);
  DeckEffect& echo = echoRecord(deck);
  if (loop.paramValue[1] == 1) {
    loop.paramValue[1] = 0;
    applyLoopRecord(deck);
  } else if (echo.paramValue[1] == 1) {
    echo.paramValue[1] = 0;
    // Opens the echo's input again, which startEchoLoop had cut.
    echo.paramValue[2] = 1;
    applyEchoRecord(deck);
  }
}

}  // namespace turnova
