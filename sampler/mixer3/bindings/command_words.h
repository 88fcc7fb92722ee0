#pragma once
// The dispatcher's pieces that the keyboard and its checks share: the deck a binding acts on,
// the parameter read from its command text, and whose scripts its executescript runs.
// User-interface thread only.
#include <QString>

#include "skin/scripting.h"

namespace turnova {

struct CommandParameter {
  QString word;
  QString text;     // the second blank-separated piece; empty after two blanks
  float value = 0;  // its leading number, commas read as points, "&H" and "&O" read
};
CommandParameter readCommandParameter(const QString& commandText);

// Player -1 the active deck, 0 to 4 itself, above 4 the active deck except for the sampler's
// value ids, which keep it as a slot.
int chosenDeck(int player, int valueId);

// Key bindings are the user's own; commands run through Keyb_RunCommand come from skins and
// controllers and run their scripts restricted.
ScriptOrigin currentCommandOrigin();

// The playlist window's words, tried after the deck words; false when the word is none of them.
bool runPlaylistWord(const QString& word, const QString& parameter, float value, int deck, bool release);

}  // namespace turnova
