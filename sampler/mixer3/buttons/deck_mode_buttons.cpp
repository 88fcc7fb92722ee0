// Deck buttons for loop and loop-length moves, the disc's mode, instant doubles, reverse play
// and the dump, the time display, brake and start-up ramps, the jog-wheel touch and the
// automatic gain control.
#include <cmath>

#include "buttons/button_press.h"
#include "decks/deck_engine.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "shell/exact_time.h"
#include "skin/skin_actions.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/skin_object.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

constexpr double kAutoGainLevel = 10000;
constexpr double kDefaultRampMs = 3000;

DeckState& deckOf(const ButtonPress& p) { return checkedAt(players, p.player); }

void loopMoveMultiply(ButtonPress& p) {
  const double n = p.n();
  MoveLoop(p.player, static_cast<float>(GetLoopBeats(p.player) * std::fabs(n)), n < 0);
}

void loopLengthMove(ButtonPress& p) {
  DeckState& d = deckOf(p);
  d.loopLengthMoveSpeed = p.n();
  d.loopMoveSince = exactTimeMs();
}

void loopLengthMultiply(ButtonPress& p) { MultiplyLoopLength(p.player, static_cast<float>(p.n())); }

void loopLengthMoveBeats(ButtonPress& p) {
  const double n = p.n();
  ChangeLoopLength(p.player, static_cast<float>(std::fabs(n)), n < 0);
}

// The object keeps its specifier in lower case from the first press on.
void discMode(ButtonPress& p) {
  DeckState& d = deckOf(p);
  p.object.valueSpecifier = p.object.valueSpecifier.toLower();
  const QString& s = p.spec();
  if (s == QLatin1String("bend"))
    d.discMode = 0;
  else if (s == QLatin1String("scratch"))
    d.discMode = 1;
  else if (s == QLatin1String("browse"))
    d.discMode = 2;
  else if (s == QLatin1String("search"))
    d.discMode = 3;
  else
    d.discMode = d.discMode == 0 ? 1 : d.discMode == 1 ? 2 : 0;
}

// Empty: the other of the first two decks; "sample<n>": sampler slot n - 1; else deck n - 1.
void instantDoubles(ButtonPress& p) {
  deckOf(p);
  StoreTags(p.player);
  const QString& s = p.spec();
  int source = p.player == 0 ? 1 : 0;
  if (startsWith(s, QStringLiteral("sample"))) {
    const int slot = static_cast<int>(buttons::number(s.mid(6).trimmed())) - 1;
    if (slot >= 0) return frmPlaylist::loadSongFromSampler(slot, p.player);
    source = slot;
  } else if (!s.isEmpty()) {
    source = static_cast<int>(buttons::number(s)) - 1;
  }
  if (source < 0 || source > 3 || source == p.player) return;
  frmPlaylist::loadSongFromDeck(source, p.player);
}

void pitchReverse(ButtonPress& p) {
  SetJogMode(p.player, deckOf(p).jogMode == kJogReverse ? kJogOff : kJogReverse);
}

// Reverse play that comes back to where forward play would have arrived.
void dump(ButtonPress& p) {
  DeckState& d = deckOf(p);
  if (d.jogMode == kJogReverse) {
    if (d.dumpStartMs > 0) SetSongPosition(p.player, d.dumpStartMs + (d.dumpStartMs - GetSongPosition(p.player)));
    d.dumpStartMs = 0;
  } else {
    d.dumpStartMs = GetSongPosition(p.player);
  }
  skinPressButton(0, kValuePitchReverse, QString(), p.player);
}

// Decks without a stored display mode always show the elapsed time.
void timeDisplay(ButtonPress& p) {
  deckOf(p);
  if (p.player < 0 || p.player >= static_cast<int>(settings.timeDisplayMode.size()))
    return buttons::ignoredOutOfRange("time display of deck", p.player);
  int& mode = settings.timeDisplayMode[static_cast<size_t>(p.player)];
  mode = mode == 1 ? 0 : 1;
}

void brakeOrStart(ButtonPress& p) {
  const double n = p.n();
  skinSetValue(IsStopped(p.player) ? kValuePitchstartupspeed : kValuePitchbrakespeed, QStringLiteral("temporary"),
               n > 0 ? n : kDefaultRampMs, p.player);
  SetPause(p.player, -1);
}

void jogWheelTouch(ButtonPress& p) {
  deckOf(p).discMode = 1;
  SetJogMode(p.player, kJogScratch, 1.0, 1);
}

// The gain control drives the limiter's input gain, which is the deck's amplification
// otherwise: switching it off gives the deck its own gain back.
void automaticGain(ButtonPress& p) {
  DeckState& d = deckOf(p);
  if (d.autoGainControl) {
    d.autoGainControl = false;
    setDeckAmplification(p.player, deckAmplification(p.player));
    return;
  }
  d.autoGainLevel = kAutoGainLevel;
  SetDeckInputGain(p.player, kAutoGainLevel);
  d.autoGainControl = true;
}

}  // namespace

const ButtonTable& deckModeButtons() {
  static const ButtonTable table = {
      {kValueLoopMovemultiply, loopMoveMultiply},
      {kValueLooplengthMove, loopLengthMove},
      {kValueLooplengthMultiply, loopLengthMultiply},
      {kValueLooplengthMovebeats, loopLengthMoveBeats},
      {kValueDiscmode, discMode},
      {kValueInstantdoubles, instantDoubles},
      {kValuePitchReverse, pitchReverse},
      {kValueDump, dump},
      {kValueTimeelapsedremaining, timeDisplay},
      {kValueTimeinfo, timeDisplay},
      {kValuePitchbrakespeed, brakeOrStart},
      {kValuePitchstartupspeed, brakeOrStart},
      {kValueJogwheeltouch, jogWheelTouch},
      {kValueAutomaticgaincontrol, automaticGain},
  };
  return table;
}

}  // namespace turnova
