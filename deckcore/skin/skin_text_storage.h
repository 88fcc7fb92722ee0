#pragma once
// Where an interface keeps a value's text, so that a box edits that text rather than what is
// shown of it.
//
// A text shown exactly as kept is edited in place: a key then costs the same however long the
// text is. Reading and writing the whole text on every key made each key slower than the one
// before.
//
// A secret the interface shows masked (a card number, a security code, a password) is handed
// with its mask: the box edits the kept text, draws it masked itself and stores each edit through
// setText. Reading the masked text back and storing it with the key added lost the secret.
//
// A program sets one lookup; an interface that keeps no such text, or shows it otherwise changed
// (cut short) or acts on every store of a text shown as kept, answers none for it, and the box
// reads and writes whole texts through getText and setText as before.
//
// Threads: the lookup is set before any window runs; it is called on the thread that runs the
// skin windows only.
#include <string>

namespace deckcore {

class SkinInterface;

// How a box shows a kept text: as it is, or each character as "*" but for the last
// `clearDigits` digits, which show only when the text holds more digits than that.
struct SkinTextMask {
  bool masked = false;
  int clearDigits = 0;
};

// The kept text of (value, specifier, player) in the interface, or none. An edit made in a text
// shown as kept is stored: no setText follows. `mask` receives how the text is shown.
using SkinTextStorage = std::string* (*)(SkinInterface& owner, int valueId, const std::string& specifier, int player,
                                         SkinTextMask& mask);

void setSkinTextStorage(SkinTextStorage lookup);
std::string* skinTextStorage(SkinInterface& owner, int valueId, const std::string& specifier, int player,
                             SkinTextMask& mask);

}  // namespace deckcore
