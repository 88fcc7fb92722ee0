// Loop buttons: stored loops, in and out points, reloop, loops by beats or like another deck,
// track repeat and loop moves.
#include <cmath>

#include "buttons/button_press.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "shell/exact_time.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/skin_numbers.h"

namespace turnova {
namespace {

// This bounds the zero-based index, so the highest number a button may carry is 101.
constexpr int kLastStoredLoop = 100;

DeckState& deckOf(const ButtonPress& p) { return checkedAt(players, p.player); }

// Stored loops count from 1 on buttons; -1 when the number names none.
int storedLoopIndex(const ButtonPress& p) {
  // Half values round to the even index: 2.5 gives 1.5 and then index 2, while 1.5 gives 0.5 and
  // then index 0. A number below 1 is dropped without a report; one past the end is reported.
  const double n = p.n();
  if (n < 1) return -1;
  const double index = roundHalfEven(n - 1);
  if (index > kLastStoredLoop) {
    buttons::ignoredOutOfRange("stored loop", n);
    return -1;
  }
  return static_cast<int>(index);
}

void loopStore(ButtonPress& p) {
  if (const int slot = storedLoopIndex(p); slot >= 0) StoreLoop(p.player, slot);
}

// With store mode on, the press saves into the slot instead of recalling it, and the mode ends
// after that one save. A number that names no slot returns first, so the mode stays on for the
// next press.
void loopRetrieve(ButtonPress& p) {
  const int slot = storedLoopIndex(p);
  if (slot < 0) return;
  DeckState& d = deckOf(p);
  if (d.loopStoreMode) {
    StoreLoop(p.player, slot);
    d.loopStoreMode = false;
  } else {
    RetrieveLoop(p.player, slot);
  }
}

void loopStoreMode(ButtonPress& p) {
  DeckState& d = deckOf(p);
  d.loopStoreMode = !d.loopStoreMode;
}
void loopSetsStart(ButtonPress&) { settings.loopSetStart = !settings.loopSetStart; }
void synchronizedLoop(ButtonPress&) { synchronizedLoops = !synchronizedLoops; }

void loopIn(ButtonPress& p) {
  SetLoopIn(p.player, p.spec() == QLatin1String("always"), p.spec() == QLatin1String("dontchange"));
}

// Each word sets flags for SetLoopOut: snapping for the "beats" words, leaving for the "disable"
// words and "exit". Only "beatsdisablenewout" drops the need for an in point. An empty or unknown
// word keeps the defaults, which neither snap nor leave.
void loopOut(ButtonPress& p) {
  const QString& s = p.spec();
  bool snap = false, exit = false, needsIn = true;
  if (s == QLatin1String("beatsdisable")) {
    snap = exit = true;
  } else if (s == QLatin1String("disable") || s == QLatin1String("exit")) {
    exit = true;
  } else if (s == QLatin1String("beats")) {
    snap = true;
  } else if (s == QLatin1String("beatsdisablenewout")) {
    snap = exit = true;
    needsIn = false;
  }
  SetLoopOut(p.player, snap, exit, needsIn);
}

void reloop(ButtonPress& p) { Reloop(p.player, p.spec() != QLatin1String("noexit")); }

void loopTrack(ButtonPress& p) { SetRepeat(p.player, deckOf(p).repeat ? 0 : 1); }

// Pressing the running length leaves the loop; another length resizes it without leaving.
void loopBeats(ButtonPress& p) {
  // Lengths within 0.01 beat count as equal, since the length passes through a float. With 4 beats
  // running, 4 leaves the loop and 8 resizes it; zero or a negative number also leaves it.
  const double n = p.n();
  if (IsLoopActive(p.player)) {
    if (n > 0 && std::fabs(n - GetLoopBeats(p.player)) > 0.01)
      SetLoopBeats(p.player, static_cast<float>(n), -1);
    else
      ExitLoop(p.player);
    return;
  }
  // Without a positive number the deck's present length stays, and the loop starts with that.
  if (n > 0) SetLoopBeats(p.player, static_cast<float>(n), -1);
  StartLoop(p.player, false);
}

// beats ["|" deck]: beats at the other deck's tempo, else the other deck's loop or whole track
// brought to this deck's speed.
void loopLikeOtherDeck(ButtonPress& p) {
  // Decks count from 0 here: deck 1 follows deck 0 by default, and every other deck follows deck
  // 1. A deck named after the bar replaces this choice.
  int other = p.player == 1 ? 0 : 1;
  if (IsLoopActive(p.player)) return ExitLoop(p.player);
  const QStringList parts = p.spec().split(u'|');
  if (parts.size() > 1 && !parts[1].isEmpty()) {
    const double deck = roundHalfEven(buttons::number(parts[1]));
    if (deck < 0 || deck > 4) return buttons::ignoredOutOfRange("deck", deck);
    other = static_cast<int>(deck);
  }
  const double beats = buttons::number(parts[0]);
  DeckState& d = deckOf(p);
  const DeckState& o = players[static_cast<size_t>(other)];
  if (beats > 0) {
    SetLoopBeats(p.player, static_cast<float>(beats), other);
  } else {
    // A source deck at -100 % stands still: it has no length to copy at this deck's speed.
    const double otherSpeed = (o.pitch + 100.0) / 100.0;
    if (otherSpeed == 0) return;
    // Both lengths are in track time, so the ratio makes them last equally long when heard. With
    // this deck at +10 % and the other at -12 %, 1.10 / 0.88 = 1.25, and a 2000 ms loop becomes
    // 2500 ms. The whole track is taken only if it is shorter than this deck's own; otherwise the
    // length is left alone.
    const double toThisSpeed = (d.pitch + 100.0) / 100.0 / otherSpeed;
    if (IsLoopActive(other))
      SetLoopLength(p.player, static_cast<float>(GetLoopLength(other) * toThisSpeed));
    else if (o.lengthMs < d.lengthMs)
      SetLoopLength(p.player, static_cast<float>(o.lengthMs * toThisSpeed));
  }
  StartLoop(p.player, false);
}

void loopMove(ButtonPress& p) {
  DeckState& d = deckOf(p);
  // The press only records the speed and the moment it began; no loop is moved in this call.
  d.loopMoveSpeed = p.n();
  d.loopMoveSince = exactTimeMs();
}

void loopMoveBeats(ButtonPress& p) {
  const double n = p.n();
  // The sign becomes the direction flag and the size the distance: -4 passes 4 and true.
  MoveLoop(p.player, static_cast<float>(std::fabs(n)), n < 0);
}

}  // namespace

const ButtonTable& loopButtons() {
  static const ButtonTable table = {
      {kValueLoopStore, loopStore},
      {kValueLoopRetrieve, loopRetrieve},
      {kValueLoopRetrieveactive, loopRetrieve},
      {kValueLoopStoremode, loopStoreMode},
      {kValueLoopSetstart, loopSetsStart},
      {kValueLoopSetin, loopIn},
      {kValueLoopSetout, loopOut},
      {kValueLoopReloop, reloop},
      {kValueSynchronizedloop, synchronizedLoop},
      {kValueLooptrack, loopTrack},
      {kValueLoop, loopBeats},
      {kValueLooplikeotherdeck, loopLikeOtherDeck},
      {kValueLoopMove, loopMove},
      {kValueLoopMovebeats, loopMoveBeats},
  };
  return table;
}

}  // namespace turnova
