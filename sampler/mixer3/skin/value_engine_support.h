#pragma once
// What the value engine's units share: the bounds of the records a value indexes (raising
// RangeError outside them, as every array of the program does) and the specifier's numbers.
#include <QString>
#include <QWidget>

#include <cstddef>

#include "decks/deck_state.h"
#include "sampler/sample_slot.h"
#include "effects/lfo.h"
#include "skin/skin_errors.h"
#include "skin/skin_numbers.h"
#include "skin/skin_window.h"
#include "skin/value_engine.h"

namespace turnova::value_engine {

inline constexpr int kDecks = 4;

// The record of a deck or the preview player (0..4).
inline DeckState& record(int player) { return checkedAt(players, player); }
// Per-deck state of decks 0..3 only.
inline std::size_t deckIndex(int player) {
  if (player < 0 || player >= kDecks) throw RangeError();
  return static_cast<std::size_t>(player);
}
inline int sampleSlot(int player) {
  if (player < 0 || player >= kSampleSlots) throw RangeError();
  return player;
}
// Hot cues and stored loops are numbered from 1 in specifiers; index N(n - 1) in 0..100.
inline std::size_t slotIndex(double n) {
  const double i = roundHalfEven(n - 1);
  if (i < 0 || i > 100) throw RangeError();
  return static_cast<std::size_t>(i);
}
// The LFO record of a player (0..4); the preview player has none of its own and reads as an
// LFO that is off.
inline const LFOState& lfoRecord(int player) {
  static const LFOState off;
  checkedAt(players, player);
  return player < kDecks ? lfos[static_cast<std::size_t>(player)] : off;
}
inline ValueEngineSources& sources() { return valueEngineSources(); }

// The skin's main window, whose state the two-state rule and the controllers ask (an empty
// window while no skin is loaded).
CSkinWindow& mainSkinWindow();
// The host window values 4 and 5 address: "main", "fx" (the deck's effect window, made when
// missing), "player", "playlist", or the host of the extra skin window of that name shown for
// the player; null when there is none.
QWidget* valueWindow(const QString& specifier, int player);

// Whether the deck's first effect of that name is on (value 154 "effectonoff").
bool effectOn(int deck, const QString& name);

}  // namespace turnova::value_engine
