#pragma once
// Where an interface keeps a value's text exactly as its text boxes show it, so that a box edits
// that text in place: a key then costs the same however long the text is. Reading and writing
// the whole text on every key made each key slower than the one before.
//
// A program sets one lookup; an interface that keeps no such text, or shows it changed (masked,
// cut short) or acts on every store, answers none for it, and the box reads and writes whole
// texts through getText and setText as before.
//
// Threads: the lookup is set before any window runs; it is called on the thread that runs the
// skin windows only.
#include <string>

namespace deckcore {

class SkinInterface;

// The stored text of (value, specifier, player) in the interface, or none. An edit made in it is
// stored: no setText follows.
using SkinTextStorage = std::string* (*)(SkinInterface& owner, int valueId, const std::string& specifier, int player);

void setSkinTextStorage(SkinTextStorage lookup);
std::string* skinTextStorage(SkinInterface& owner, int valueId, const std::string& specifier, int player);

}  // namespace deckcore
