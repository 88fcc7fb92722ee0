#pragma once
// Presses of button handlers on the deck test fixture: a skin object with a value id and a
// specifier, pressed for a player through the table that holds the handler.
#include <gtest/gtest.h>

#include <memory>

#include "buttons/button_press.h"
#include "decks/deck_test_support.h"
#include "skin/skin_object.h"

namespace turnova::testing {

// Base: the deck fixture or one built on it (the sampler's).
template <class Base>
class ButtonTestOn : public Base {
 protected:
  using Base::engine;

  // Presses the default action of the value id; false when no table has a handler for it.
  bool press(int valueId, const QString& spec, int player, int shift = 0, const ButtonTable& table = pressButtons()) {
    object = std::make_shared<CSkinObject>();
    object->value = valueId;
    object->valueSpecifier = spec;
    const ButtonHandler handler = findButton(table, valueId);
    if (!handler) return false;
    ButtonPress p{*object, player, 5, 6, shift, nullptr};
    handler(p);
    return true;
  }
  // A file deck with one frame a millisecond, its engine position at positionMs.
  DeckState& fileDeck(int deck, double lengthMs = 600000, double positionMs = 0, float bpm = 120) {
    DeckState& d = players[static_cast<size_t>(deck)];
    d.fileName = QStringLiteral("/m/%1.mp3").arg(deck);
    d.sourceKind = kSourceWholeFile;
    d.loadedMarker = kLoadedMarker;
    d.fileSampleRate = 1000;
    d.lengthMs = lengthMs;
    d.bpm = bpm;
    engine.parameters[{deck, 2, 0}] = lengthMs;
    engine.parameters[{deck, 4, 0}] = 1000;
    at(deck, positionMs);
    return d;
  }
  void at(int deck, double ms) {
    engine.parameters[{deck, 1, 0}] = ms;
    players[static_cast<size_t>(deck)].positionMs = ms;
  }
  double enginePosition(int deck) { return engine.parameters[{deck, 1, 0}]; }

  std::shared_ptr<CSkinObject> object;
};
using ButtonTest = ButtonTestOn<DeckTest>;

}  // namespace turnova::testing
